/*
 * Exercises the selection store against a real SQLite file in a fresh temporary folder for each
 * test. settle records an install's selection and falls back to the defaults only for a new
 * install, while selection reads it back with the ids in ascending order. A failed write throws
 * StorageError and leaves the stored rows as they were. runSql opens a second connection to the
 * same file to change its schema or header behind the store's back.
 */
#include "SelectionStore.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace quayline::service;

using Ids = std::vector<std::string>;

class TestSelectionStore : public QObject {
    Q_OBJECT

private slots:
    void init();
    void settlesAndPersists();
    void keepsHostileTextAsData();
    void failedWriteKeepsThePreviousSelection();
    void refusesDatabaseOfNewerService();

private:
    std::string path() const { return m_dir->filePath(QStringLiteral("store.sqlite3")).toStdString(); }
    void runSql(const char* sql);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSelectionStore::init()
{
    // init runs before every test function, so each test starts with an empty folder and a
    // database file that does not exist yet.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSelectionStore::runSql(const char* sql)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    // error is set only when exec fails; the message is copied before sqlite3_free releases it.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, message.c_str());
}

void TestSelectionStore::settlesAndPersists()
{
    const Ids defaults = {"gold", "btc"};
    {
        // The inner scope destroys this store, so the reopened one below can only see what reached
        // the file.
        SelectionStore store(path());
        const auto created = store.settle("A", std::nullopt, defaults);
        QVERIFY(created.newInstall);
        QCOMPARE(created.selection, defaults);
        const auto replaced = store.settle("B", Ids{"spx", "dax"}, defaults);
        QVERIFY(replaced.newInstall);
        QCOMPARE(replaced.selection, (Ids{"spx", "dax"}));
        QCOMPARE(store.selection("nobody"), std::nullopt);
    }
    SelectionStore reopened(path());
    QCOMPARE(reopened.installCount(), std::size_t{2});
    QCOMPARE(reopened.selection("A"), std::optional(Ids{"btc", "gold"}));
    QCOMPARE(reopened.selection("B"), std::optional(Ids{"dax", "spx"}));

    // A known install that sends no selection is cleared to empty rather than given the defaults
    // again.
    const auto cleared = reopened.settle("A", std::nullopt, defaults);
    QVERIFY(!cleared.newInstall);
    QCOMPARE(cleared.selection, Ids{});
    QCOMPARE(reopened.selection("A"), std::optional(Ids{}));
}

void TestSelectionStore::keepsHostileTextAsData()
{
    SelectionStore store(path());
    // Both strings are SQL fragments that the store must keep as plain values; an install count of
    // two shows no table was dropped.
    const std::string id = "x'); DROP TABLE installs; --";
    const std::string instrument = "gold' OR '1'='1";
    store.settle(id, Ids{instrument}, {});
    store.settle("other", Ids{"btc"}, {});
    QCOMPARE(store.selection(id), std::optional(Ids{instrument}));
    QCOMPARE(store.selection("other"), std::optional(Ids{"btc"}));
    QCOMPARE(store.installCount(), std::size_t{2});
}

void TestSelectionStore::failedWriteKeepsThePreviousSelection()
{
    SelectionStore store(path());
    store.settle("A", Ids{"gold", "silver"}, {});
    // Another process makes the last insert of the next settlement fail.
    runSql("CREATE TRIGGER poison BEFORE INSERT ON selections WHEN NEW.instrument_id = 'poison' "
           "BEGIN SELECT RAISE(ABORT, 'poisoned'); END;");

    // The trigger aborts only the insert of "poison", so this settlement fails partway through and
    // the earlier selection must survive whole.
    QVERIFY_THROWS_EXCEPTION(StorageError, store.settle("A", Ids{"btc", "poison"}, {}));
    QCOMPARE(store.selection("A"), std::optional(Ids{"gold", "silver"}));
    // A new install whose first write fails must not be registered at all.
    QVERIFY_THROWS_EXCEPTION(StorageError, store.settle("new", Ids{"poison"}, {}));
    QCOMPARE(store.selection("new"), std::nullopt);

    // The connection is usable afterwards.
    QCOMPARE(store.settle("A", Ids{"btc"}, {}).selection, Ids{"btc"});
}

void TestSelectionStore::refusesDatabaseOfNewerService()
{
    // A schema version above what the store knows must make the constructor throw rather than open
    // the file.
    runSql("PRAGMA user_version = 99");
    QVERIFY_THROWS_EXCEPTION(StorageError, SelectionStore{path()});
}

QTEST_GUILESS_MAIN(TestSelectionStore)
#include "tst_selectionstore.moc"
