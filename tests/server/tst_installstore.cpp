#include "ScratchPostgres.h"
#include "store/InstallStore.h"
#include "store/PostgresInstallStore.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace quayline::server;
using namespace quayline::server::testing;

namespace {

using Ids = std::vector<std::string>;
constexpr std::int64_t kDay = 20000;

// One database of the backend under test, and store objects opened on it (each as another service
// instance would).
class Backend {
public:
    explicit Backend(const QString& name)
        : m_name(name)
        , m_postgres(name == QLatin1String("postgresql") ? ScratchPostgres::create() : std::nullopt)
    {
    }
    bool available() const { return m_name != QLatin1String("postgresql") || m_postgres.has_value(); }
    std::unique_ptr<InstallStore> open() const { return openInstallStore(location()); }

    // Changes the database by hand, as an operator would, on a connection of its own.
    void execute(const std::string& sql) const
    {
        if (m_postgres) {
            m_postgres->execute(sql);
            return;
        }
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(location().c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        const std::string message = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        QVERIFY2(rc == SQLITE_OK, message.c_str());
    }

    // Returns once store has taken in what other connections committed so far. The SQLite store looks at
    // every request; the PostgreSQL store hears of changes a moment after they are committed.
    static void caughtUp(InstallStore& store)
    {
        if (auto* postgres = dynamic_cast<PostgresInstallStore*>(&store)) {
            postgres->seeChangesCommittedSoFar();
        }
    }

private:
    std::string location() const
    {
        return m_postgres ? m_postgres->url()
                          : (m_dir.path() + QStringLiteral("/store.sqlite3")).toStdString();
    }

    QString m_name;
    QTemporaryDir m_dir;
    std::optional<ScratchPostgres> m_postgres;
};

#define OPEN_BACKEND(backend)                                                                                \
    QFETCH(QString, backendName);                                                                            \
    Backend backend(backendName);                                                                            \
    if (!backend.available()) {                                                                              \
        QSKIP("QUAYLINE_TEST_POSTGRES_URL is not set (scripts/test-postgres.sh starts a cluster)");          \
    }

InstallStore::Settlement settle(InstallStore& store, const std::string& id,
                                const std::optional<Ids>& requested, std::int64_t day = kDay)
{
    return store.settle(id, requested, {"brent", "gold"}, day, {});
}

} // namespace

class TestInstallStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void settlesSelections_data() { backends(); }
    void settlesSelections();
    void refusedInstallLeavesNothing_data() { backends(); }
    void refusedInstallLeavesNothing();
    void expiresUnseenInstalls_data() { backends(); }
    void expiresUnseenInstalls();
    void instancesShareInstalls_data() { backends(); }
    void instancesShareInstalls();
    void concurrentSettles_data() { backends(); }
    void concurrentSettles();
    void repeatedRequestSeesOtherWriters_data();
    void repeatedRequestSeesOtherWriters();
    void repeatedRequestWhileNotListening();

private:
    static void backends();
};

void TestInstallStore::backends()
{
    QTest::addColumn<QString>("backendName");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

void TestInstallStore::settlesSelections()
{
    OPEN_BACKEND(backend);
    const auto store = backend.open();

    const auto first = settle(*store, "install-a", std::nullopt);
    QVERIFY(first.newInstall);
    QCOMPARE(first.selection, (Ids{"brent", "gold"}));
    QCOMPARE(store->selection("install-a"), std::optional<Ids>({"brent", "gold"}));

    // A requested selection replaces the stored one; repeats go, order is bytewise.
    const auto second = settle(*store, "install-a", Ids{"usdjpy", "btc", "Zinc", "btc"});
    QVERIFY(!second.newInstall);
    QCOMPARE(store->selection("install-a"), std::optional<Ids>({"Zinc", "btc", "usdjpy"}));

    // A known install without a selection has cleared it.
    QCOMPARE(settle(*store, "install-a", std::nullopt).selection, Ids{});
    QCOMPARE(store->selection("install-a"), std::optional<Ids>(Ids{}));
    QCOMPARE(store->selection("unknown"), std::nullopt);
    QCOMPARE(store->installCount(), std::size_t(1));
    store->ping();
}

void TestInstallStore::refusedInstallLeavesNothing()
{
    OPEN_BACKEND(backend);
    const auto store = backend.open();
    int asked = 0;
    const auto refuse = [&] {
        ++asked;
        return false;
    };
    const auto refused = store->settle("install-r", Ids{"btc"}, {}, kDay, refuse);
    QVERIFY(refused.refused);
    QCOMPARE(store->installCount(), std::size_t(0));
    QCOMPARE(store->selection("install-r"), std::nullopt);

    // A known install is not asked about again.
    settle(*store, "install-k", Ids{"btc"});
    QVERIFY(!store->settle("install-k", Ids{"eth"}, {}, kDay, refuse).refused);
    QCOMPARE(asked, 1);
}

void TestInstallStore::expiresUnseenInstalls()
{
    OPEN_BACKEND(backend);
    const auto store = backend.open();
    settle(*store, "old", Ids{"btc"}, kDay);
    settle(*store, "seen-again", Ids{"eth"}, kDay);
    settle(*store, "seen-again", Ids{"eth"}, kDay + 5);

    QCOMPARE(store->expireUnseenBefore(kDay), std::size_t(0));
    QCOMPARE(store->expireUnseenBefore(kDay + 3), std::size_t(1));
    QCOMPARE(store->selection("old"), std::nullopt);
    QCOMPARE(store->selection("seen-again"), std::optional<Ids>({"eth"}));
    // The old install's selection went with it: registering it again starts from the defaults.
    QVERIFY(settle(*store, "old", std::nullopt, kDay + 5).newInstall);
    QCOMPARE(store->selection("old"), std::optional<Ids>({"brent", "gold"}));
}

void TestInstallStore::instancesShareInstalls()
{
    OPEN_BACKEND(backend);
    const auto first = backend.open();
    const auto second = backend.open(); // a second service instance on the same database

    QVERIFY(settle(*first, "shared", std::nullopt).newInstall);
    // The second instance knows the install: no defaults, and no selection sent clears it.
    const auto seen = settle(*second, "shared", Ids{"btc", "eth"});
    QVERIFY(!seen.newInstall);
    QCOMPARE(first->selection("shared"), std::optional<Ids>({"btc", "eth"}));
    settle(*first, "shared", Ids{"gold"});
    QCOMPARE(second->selection("shared"), std::optional<Ids>({"gold"}));
    QCOMPARE(second->installCount(), std::size_t(1));

    // Reopening (a restart) finds everything again, with the schema already in place.
    const auto reopened = backend.open();
    QCOMPARE(reopened->selection("shared"), std::optional<Ids>({"gold"}));
}

void TestInstallStore::concurrentSettles()
{
    OPEN_BACKEND(backend);
    const auto first = backend.open();
    const auto second = backend.open();
    std::atomic<int> newInstalls{0};
    std::vector<std::thread> threads;
    // Every install is settled by both instances at once; exactly one of them registers it.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            InstallStore& store = t % 2 == 0 ? *first : *second;
            for (int i = 0; i < 40; ++i) {
                const std::string id = "install-" + std::to_string((t / 2) * 40 + i);
                newInstalls += settle(store, id, Ids{"btc", std::to_string(t)}).newInstall ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    QCOMPARE(first->installCount(), std::size_t(160));
    QCOMPARE(newInstalls.load(), 160);
    const auto selection = second->selection("install-0");
    QVERIFY(selection == (Ids{"0", "btc"}) || selection == (Ids{"1", "btc"}));
}

void TestInstallStore::repeatedRequestSeesOtherWriters_data()
{
    QTest::addColumn<QString>("backendName");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("installRemoved");
    for (const QString& name : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
        const auto row = [&](const char* what) -> QTestData& {
            return QTest::addRow("%s, %s", qPrintable(name), what) << name;
        };
        row("another instance changes the selection") << QStringLiteral("settle") << false;
        row("another instance expires the install") << QStringLiteral("expire") << true;
        row("install deleted by hand") << QStringLiteral("DELETE FROM installs WHERE id = 'X'") << true;
        row("selection deleted by hand")
            << QStringLiteral("DELETE FROM selections WHERE install_id = 'X'") << false;
    }
}

// A repeated request is answered from what the store remembers of the install; whatever another writer
// changed in between must be seen, and the stored selection set right again.
void TestInstallStore::repeatedRequestSeesOtherWriters()
{
    OPEN_BACKEND(backend);
    QFETCH(QString, change);
    QFETCH(bool, installRemoved);
    const auto first = backend.open();
    const auto second = backend.open();
    settle(*first, "X", Ids{"gold", "btc"});
    settle(*first, "X", Ids{"gold", "btc"});

    if (change == QLatin1String("settle")) {
        QVERIFY(!settle(*second, "X", Ids{"eth"}).newInstall);
    } else if (change == QLatin1String("expire")) {
        QCOMPARE(second->expireUnseenBefore(kDay + 1), std::size_t(1));
    } else {
        backend.execute(change.toStdString());
    }
    Backend::caughtUp(*first);
    QCOMPARE(settle(*first, "X", Ids{"gold", "btc"}).newInstall, installRemoved);
    QCOMPARE(second->selection("X"), std::optional<Ids>({"btc", "gold"}));
}

// The PostgreSQL store hears of other writers on a connection of its own; while that is down, nothing it
// remembers is trusted.
void TestInstallStore::repeatedRequestWhileNotListening()
{
    Backend backend(QStringLiteral("postgresql"));
    if (!backend.available()) {
        QSKIP("QUAYLINE_TEST_POSTGRES_URL is not set (scripts/test-postgres.sh starts a cluster)");
    }
    const auto first = backend.open();
    const auto second = backend.open();
    settle(*first, "X", Ids{"gold"});
    settle(*first, "X", Ids{"gold"});

    backend.execute(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
        "WHERE datname = current_database() AND query LIKE 'LISTEN %' AND pid <> pg_backend_pid()");
    settle(*second, "X", Ids{"eth"});
    Backend::caughtUp(*first);
    QVERIFY(!settle(*first, "X", Ids{"gold"}).newInstall);
    QCOMPARE(second->selection("X"), std::optional<Ids>({"gold"}));
}

QTEST_GUILESS_MAIN(TestInstallStore)
#include "tst_installstore.moc"
