/*
 * Exercises the SQLite-backed install store, one fresh temporary directory per test. Settling an
 * install's selection creates or replaces it, selections read back sorted, and quote-laden strings
 * stay data. A failed write leaves the previous selection, a database of a newer schema is
 * refused, and installs unseen before a given day expire together with their selections. Several
 * tests reach the database file behind the store's back, through runSql or the raw sqlite3 API.
 * They add a trigger, delete rows or build an older schema, to check the store copes with changes
 * made by other connections or versions.
 */
#include "store/SqliteInstallStore.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace quayline::server;

using Ids = std::vector<std::string>;

class TestSqliteInstallStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void settlesAndPersists();
    void keepsHostileTextAsData();
    void failedWriteKeepsThePreviousSelection();
    void refusesDatabaseOfNewerService();
    void expiresInstallsUnseenBeforeADay();
    void repeatedSelectionSeesAnotherInstance();
    void repeatedSelectionSeesRemoval_data();
    void repeatedSelectionSeesRemoval();
    void keepsInstallsOfAnOlderDatabase();

private:
    // Lives in the directory that init recreates, so every test starts without a database file.
    std::string path() const { return m_dir->filePath(QStringLiteral("store.sqlite3")).toStdString(); }
    // Opens its own connection, runs the statements and closes it, standing in for another process
    // on the same file.
    void runSql(const char* sql);

    // Held by pointer so init can replace it; destroying the old QTemporaryDir removes the
    // previous test's files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSqliteInstallStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSqliteInstallStore::runSql(const char* sql)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    // The message is copied before sqlite3_free releases it; a null error pointer gives an empty
    // message.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, message.c_str());
}

void TestSqliteInstallStore::settlesAndPersists()
{
    const Ids defaults = {"gold", "btc"};
    {
        SqliteInstallStore store(path());
        // No selection on a new install applies the defaults.
        const auto created = store.settle("A", std::nullopt, defaults);
        QVERIFY(created.newInstall);
        QCOMPARE(created.selection, defaults);
        // An explicit selection on a new install is taken instead of the defaults.
        const auto replaced = store.settle("B", Ids{"spx", "dax"}, defaults);
        QVERIFY(replaced.newInstall);
        QCOMPARE(replaced.selection, (Ids{"spx", "dax"}));
        // An install never settled has no selection at all, which differs from an empty one.
        QCOMPARE(store.selection("nobody"), std::nullopt);
    }
    SqliteInstallStore reopened(path());
    QCOMPARE(reopened.installCount(), std::size_t{2});
    // Selections come back sorted: {gold, btc} was stored and {btc, gold} is read.
    QCOMPARE(reopened.selection("A"), std::optional(Ids{"btc", "gold"}));
    QCOMPARE(reopened.selection("B"), std::optional(Ids{"dax", "spx"}));

    // No selection for an existing install clears it to empty; defaults apply only to new
    // installs.
    const auto cleared = reopened.settle("A", std::nullopt, defaults);
    QVERIFY(!cleared.newInstall);
    QCOMPARE(cleared.selection, Ids{});
    QCOMPARE(reopened.selection("A"), std::optional(Ids{}));
}

void TestSqliteInstallStore::keepsHostileTextAsData()
{
    SqliteInstallStore store(path());
    // If either string were spliced into SQL, the drop or the OR would take effect; the exact
    // round-trip and a count of 2 show both were stored as values.
    const std::string id = "x'); DROP TABLE installs; --";
    const std::string instrument = "gold' OR '1'='1";
    store.settle(id, Ids{instrument}, {});
    store.settle("other", Ids{"btc"}, {});
    QCOMPARE(store.selection(id), std::optional(Ids{instrument}));
    QCOMPARE(store.selection("other"), std::optional(Ids{"btc"}));
    QCOMPARE(store.installCount(), std::size_t{2});
}

void TestSqliteInstallStore::failedWriteKeepsThePreviousSelection()
{
    SqliteInstallStore store(path());
    store.settle("A", Ids{"gold", "silver"}, {});
    // Another process makes the last insert of the next settlement fail.
    runSql("CREATE TRIGGER poison BEFORE INSERT ON selections WHEN NEW.instrument_id = 'poison' "
           "BEGIN SELECT RAISE(ABORT, 'poisoned'); END;");

    // The trigger aborts the second insert, and the whole settlement must be undone, leaving the
    // earlier two instruments.
    QVERIFY_THROWS_EXCEPTION(StorageError, store.settle("A", Ids{"btc", "poison"}, {}));
    QCOMPARE(store.selection("A"), std::optional(Ids{"gold", "silver"}));
    // A new install whose insert fails must not be left half-created.
    QVERIFY_THROWS_EXCEPTION(StorageError, store.settle("new", Ids{"poison"}, {}));
    QCOMPARE(store.selection("new"), std::nullopt);

    // The connection is usable afterwards.
    QCOMPARE(store.settle("A", Ids{"btc"}, {}).selection, Ids{"btc"});
}

void TestSqliteInstallStore::refusesDatabaseOfNewerService()
{
    // A schema version above what the store handles makes its constructor throw.
    runSql("PRAGMA user_version = 99");
    QVERIFY_THROWS_EXCEPTION(StorageError, SqliteInstallStore{path()});
}

void TestSqliteInstallStore::expiresInstallsUnseenBeforeADay()
{
    SqliteInstallStore store(path());
    // The fourth argument is the day the install is seen.
    store.settle("old", Ids{"gold"}, {}, 100);
    store.settle("renewed", Ids{"btc"}, {}, 100);
    store.settle("renewed", Ids{"btc"}, {}, 140); // seen again
    // The recorded day keeps the largest seen, so 120 after 140 leaves 140.
    store.settle("renewed", Ids{"btc"}, {}, 120); // a clock that went back does not undo that

    // A cutoff of 130 removes only "old" (seen 100). Repeating it removes nothing, and 141 then
    // removes "renewed" (140), so the comparison is strictly before the cutoff.
    QCOMPARE(store.expireUnseenBefore(130), std::size_t{1});
    QCOMPARE(store.selection("old"), std::nullopt);
    QCOMPARE(store.selection("renewed"), std::optional(Ids{"btc"}));
    QCOMPARE(store.expireUnseenBefore(130), std::size_t{0});
    QCOMPARE(store.expireUnseenBefore(141), std::size_t{1});

    // The selections went with their installs.
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    // Counted through a separate connection, so the cascade is checked in the file itself.
    QCOMPARE(sqlite3_prepare_v2(db, "SELECT count(*) FROM selections", -1, &count, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_step(count), SQLITE_ROW);
    QCOMPARE(sqlite3_column_int(count, 0), 0);
    sqlite3_finalize(count);
    sqlite3_close(db);
}

// An unchanged selection is settled without writing; what another instance wrote to the same database in
// between must still be seen and set right.
void TestSqliteInstallStore::repeatedSelectionSeesAnotherInstance()
{
    // Two stores on one file, each with its own connection.
    SqliteInstallStore first(path());
    SqliteInstallStore second(path());
    first.settle("X", Ids{"gold"}, {}, 100);
    second.settle("X", Ids{"btc"}, {}, 100);
    // first must not skip the write because its own last request matched; second's btc is
    // overwritten.
    const auto repeated = first.settle("X", Ids{"gold"}, {}, 100);
    QVERIFY(!repeated.newInstall);
    QCOMPARE(second.selection("X"), std::optional(Ids{"gold"}));

    // Removed by the other instance: the same request registers the install again.
    QCOMPARE(second.expireUnseenBefore(101), std::size_t{1});
    // The explicit empty selection wins over the defaults, and the install counts as new because
    // the other instance removed it.
    const auto again = first.settle("X", Ids{}, {"spx"}, 100);
    QVERIFY(again.newInstall);
    QCOMPARE(second.selection("X"), std::optional(Ids{}));
    // The same request again finds the install present, so it is no longer new.
    const auto cleared = first.settle("X", Ids{}, {"spx"}, 100);
    QVERIFY(!cleared.newInstall);
    QCOMPARE(cleared.selection, Ids{});
}

void TestSqliteInstallStore::repeatedSelectionSeesRemoval_data()
{
    QTest::addColumn<QString>("removal");
    QTest::addColumn<bool>("installRemoved");
    // Each row gives how X disappears and whether the install row itself goes, which decides
    // newInstall below.
    QTest::newRow("expired by this store") << QStringLiteral("expire") << true;
    QTest::newRow("install deleted by another connection")
        << QStringLiteral("DELETE FROM installs WHERE id = 'X'") << true;
    QTest::newRow("selection deleted by another connection")
        << QStringLiteral("DELETE FROM selections WHERE install_id = 'X'") << false;
}

// The store answers a repeated request from what it remembers of the install: whatever removed the install
// or its selection in between, here or from another connection, the next request must set it right.
void TestSqliteInstallStore::repeatedSelectionSeesRemoval()
{
    QFETCH(QString, removal);
    QFETCH(bool, installRemoved);
    SqliteInstallStore store(path());
    store.settle("X", Ids{"gold", "btc"}, {}, 100);
    // The second identical settlement is the repeat the store could answer from memory.
    store.settle("X", Ids{"gold", "btc"}, {}, 100);

    if (removal == QStringLiteral("expire")) {
        QCOMPARE(store.expireUnseenBefore(101), std::size_t{1});
    } else {
        // The removal runs through another connection, unseen by the store.
        runSql(removal.toUtf8().constData());
    }
    const auto again = store.settle("X", Ids{"gold", "btc"}, {}, 100);
    // When only the selection rows went, the install is not new, yet its selection must still be
    // written back.
    QCOMPARE(again.newInstall, installRemoved);
    QCOMPARE(store.selection("X"), std::optional(Ids{"btc", "gold"}));
}

void TestSqliteInstallStore::keepsInstallsOfAnOlderDatabase()
{
    // A database of the first schema, which did not record when an install was last seen.
    runSql("CREATE TABLE installs (id TEXT PRIMARY KEY NOT NULL, created_at TEXT NOT NULL) WITHOUT ROWID;"
           "CREATE TABLE selections (install_id TEXT NOT NULL REFERENCES installs(id) ON DELETE CASCADE,"
           " instrument_id TEXT NOT NULL, PRIMARY KEY (install_id, instrument_id)) WITHOUT ROWID;"
           "INSERT INTO installs VALUES ('A', '2020-01-01T00:00:00Z');"
           "INSERT INTO selections VALUES ('A', 'gold');"
           "PRAGMA user_version = 1;");
    // Opening a version 1 database upgrades it while keeping its rows.
    SqliteInstallStore store(path());
    QCOMPARE(store.selection("A"), std::optional(Ids{"gold"}));
    // Counted as seen at the upgrade, so nothing older than that goes.
    QCOMPARE(store.expireUnseenBefore(SqliteInstallStore::today()), std::size_t{0});
    QCOMPARE(store.selection("A"), std::optional(Ids{"gold"}));
    QCOMPARE(store.expireUnseenBefore(SqliteInstallStore::today() + 1), std::size_t{1});
}

QTEST_GUILESS_MAIN(TestSqliteInstallStore)
#include "tst_sqliteinstallstore.moc"
