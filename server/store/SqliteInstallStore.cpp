#include "store/SqliteInstallStore.h"

#include <sqlite3.h>

#include <algorithm>

namespace quayline::server {

namespace {

// Version 1 files lack last_seen_day. Version 2 files have the full kSchema.
constexpr int kSchemaVersion = 2;

// last_seen_day: days since 1970-01-01 of the install's latest request.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS installs (
    id TEXT PRIMARY KEY NOT NULL,
    created_at TEXT NOT NULL,
    last_seen_day INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS installs_last_seen ON installs (last_seen_day);
CREATE TABLE IF NOT EXISTS selections (
    install_id TEXT NOT NULL REFERENCES installs(id) ON DELETE CASCADE,
    instrument_id TEXT NOT NULL,
    PRIMARY KEY (install_id, instrument_id)
) WITHOUT ROWID;
)sql";

} // namespace

// A prepared statement that is reset and cleared after every use.
struct SqliteInstallStore::Statement {
    // Prepared as persistent, since each statement lives as long as the store and is reused for
    // every request.
    Statement(SqliteInstallStore& owner, const char* sql)
        : store(owner)
    {
        // fail() throws, so a statement that cannot be prepared never exists.
        if (sqlite3_prepare_v3(owner.m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &handle, nullptr) !=
            SQLITE_OK) {
            owner.fail(std::string("cannot prepare statement: ") + sql);
        }
    }
    ~Statement() { sqlite3_finalize(handle); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, std::int64_t value)
    {
        if (sqlite3_bind_int64(handle, index, value) != SQLITE_OK) {
            store.fail("cannot bind parameter");
        }
    }

    void bind(int index, const std::string& text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the string may die before the statement
        // steps.
        if (sqlite3_bind_text(handle, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK) {
            store.fail("cannot bind parameter");
        }
    }

    // Steps once: true when a row is available, false when the statement is done.
    bool step()
    {
        // fail() throws on any other code, for example a busy database after the busy timeout.
        const int rc = sqlite3_step(handle);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        store.fail("statement failed");
    }

    std::string text(int column) const
    {
        // Text is fetched before its length, as SQLite's conversions require. A NULL column gives
        // a null pointer and an empty string.
        const auto* data = sqlite3_column_text(handle, column);
        const int size = sqlite3_column_bytes(handle, column);
        return data ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size))
                    : std::string();
    }

    // Leaves the statement ready for its next use, also when a step threw.
    struct Use {
        explicit Use(Statement& s)
            : statement(s)
        {
        }
        // Runs during stack unwinding too, so a statement whose step threw is not left
        // mid-execution or holding old bindings.
        ~Use()
        {
            sqlite3_reset(statement.handle);
            sqlite3_clear_bindings(statement.handle);
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        Statement& statement;
    };

    SqliteInstallStore& store;
    sqlite3_stmt* handle = nullptr;
};

// busyTimeout bounds how long a statement waits while another process holds the file's lock,
// before it fails as busy.
SqliteInstallStore::SqliteInstallStore(const std::filesystem::path& path,
                                       std::chrono::milliseconds busyTimeout)
{
    // NOMUTEX turns off SQLite's own serialisation of the connection, and m_mutex does that
    // instead in every method after construction.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    // SQLite can hand back a connection even when opening fails. It is closed here to free it, and
    // its message is read first.
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StorageError("cannot open database " + path.string() + ": " + message);
    }
    try {
        sqlite3_busy_timeout(m_db, static_cast<int>(busyTimeout.count()));
        sqlite3_extended_result_codes(m_db, 1);
        // WAL lets readers proceed while one writer commits. Together with NORMAL synchronous,
        // commits avoid a sync of the main file each time.
        execute("PRAGMA journal_mode = WAL");
        execute("PRAGMA synchronous = NORMAL");
        // SQLite enforces foreign keys only when this is on, and without it the ON DELETE CASCADE
        // from installs to selections would not run.
        execute("PRAGMA foreign_keys = ON");

        int version = 0;
        {
            // A new file reports user_version 0.
            Statement userVersion(*this, "PRAGMA user_version");
            Statement::Use use(userVersion);
            if (userVersion.step()) {
                version = sqlite3_column_int(userVersion.handle, 0);
            }
        }
        if (version > kSchemaVersion) {
            throw StorageError("database " + path.string() +
                               " was written by a newer version of the service");
        }
        execute("BEGIN");
        // Only version 1 needs the column added. The new column gets today's day as its default,
        // so existing rows have a value.
        if (version == 1) {
            // Installs from before last-seen days were kept count as seen at the upgrade.
            execute(("ALTER TABLE installs ADD COLUMN last_seen_day INTEGER NOT NULL DEFAULT " +
                     std::to_string(today()))
                        .c_str());
        }
        // Safe at every version: the IF NOT EXISTS clauses create only what is missing, such as
        // the index after the version 1 upgrade, or everything in a new file.
        execute(kSchema);
        // Written inside the same transaction, so a failed upgrade leaves the old version number
        // as well.
        execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
        execute("COMMIT");

        m_findInstall =
            std::make_unique<Statement>(*this, "SELECT last_seen_day FROM installs WHERE id = ?1");
        m_insertInstall =
            std::make_unique<Statement>(*this, "INSERT INTO installs (id, created_at, last_seen_day) "
                                               "VALUES (?1, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), ?2)");
        // The day condition is in the statement too, so it never moves an install's last-seen day
        // backwards.
        m_touchInstall = std::make_unique<Statement>(
            *this, "UPDATE installs SET last_seen_day = ?2 WHERE id = ?1 AND last_seen_day < ?2");
        m_expireInstalls =
            std::make_unique<Statement>(*this, "DELETE FROM installs WHERE last_seen_day < ?1");
        // SQLite's default collation compares bytes, so the listing comes in bytewise order, the
        // order knownRows is compared in.
        m_selectSelection = std::make_unique<Statement>(
            *this, "SELECT instrument_id FROM selections WHERE install_id = ?1 ORDER BY instrument_id");
        m_deleteSelection =
            std::make_unique<Statement>(*this, "DELETE FROM selections WHERE install_id = ?1");
        // OR IGNORE stores a repeated instrument once instead of failing the transaction.
        m_insertSelection = std::make_unique<Statement>(
            *this, "INSERT OR IGNORE INTO selections (install_id, instrument_id) VALUES (?1, ?2)");
        m_countInstalls = std::make_unique<Statement>(*this, "SELECT count(*) FROM installs");
        // A deferred BEGIN, so the reads that follow share one snapshot without taking the write
        // lock.
        m_beginRead = std::make_unique<Statement>(*this, "BEGIN");
        m_beginWrite = std::make_unique<Statement>(*this, "BEGIN IMMEDIATE");
        m_commit = std::make_unique<Statement>(*this, "COMMIT");
        // Its value changes when another connection commits to the file, and not when this
        // connection commits.
        m_dataVersion = std::make_unique<Statement>(*this, "PRAGMA data_version");
    } catch (...) {
        // Undoes an upgrade the failure interrupted. It fails harmlessly when no transaction is
        // open.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        close();
        throw;
    }
}

SqliteInstallStore::~SqliteInstallStore()
{
    close();
}

void SqliteInstallStore::close()
{
    // Statements must be finalised before the connection closes.
    for (std::unique_ptr<Statement>* statement :
         {&m_findInstall, &m_insertInstall, &m_touchInstall, &m_expireInstalls, &m_selectSelection,
          &m_deleteSelection, &m_insertSelection, &m_countInstalls, &m_beginRead, &m_beginWrite, &m_commit,
          &m_dataVersion}) {
        // Resetting a unique_ptr destroys the Statement, which finalises it. Statements never
        // created are null, and resetting them does nothing.
        statement->reset();
    }
    // m_db is nulled, so a second close does nothing harmful.
    sqlite3_close(m_db);
    m_db = nullptr;
}

void SqliteInstallStore::fail(const std::string& what)
{
    throw StorageError(what + ": " + sqlite3_errmsg(m_db));
}

// sqlite3_exec runs every statement in the string, which kSchema needs since it holds several.
void SqliteInstallStore::execute(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errmsg(m_db);
        sqlite3_free(message);
        throw StorageError(std::string("cannot run \"") + sql + "\": " + text);
    }
}

// For statements whose rows are not read, such as BEGIN and COMMIT.
void SqliteInstallStore::run(Statement& statement)
{
    Statement::Use use(statement);
    statement.step();
}

// Needs m_mutex held by the caller. An install with no selections gives an empty vector.
std::vector<std::string> SqliteInstallStore::selectionLocked(Statement& statement,
                                                             const std::string& installID)
{
    Statement::Use use(statement);
    statement.bind(1, installID);
    std::vector<std::string> ids;
    while (statement.step()) {
        ids.push_back(statement.text(0));
    }
    return ids;
}

// Called with remembered installs possibly stale. Whenever another process has committed since the
// last check, everything remembered is dropped, after which it can always be trusted.
bool SqliteInstallStore::rememberedInstallsTrusted()
{
    std::lock_guard lock(m_mutex);
    std::int64_t version = 0;
    {
        Statement::Use use(*m_dataVersion);
        if (m_dataVersion->step()) {
            version = sqlite3_column_int64(m_dataVersion->handle, 0);
        }
    }
    if (version != m_knownVersion) {
        rememberedInstalls().forgetAll();
        m_knownVersion = version;
    }
    return true;
}

// Needs m_mutex held. Nullopt means the install is not registered.
std::optional<std::int64_t> SqliteInstallStore::lastSeenDayLocked(const std::string& installID)
{
    Statement::Use use(*m_findInstall);
    m_findInstall->bind(1, installID);
    if (!m_findInstall->step()) {
        return std::nullopt;
    }
    return sqlite3_column_int64(m_findInstall->handle, 0);
}

// Answers the stored day when the install exists, is seen no earlier than the request, and already
// has exactly knownRows. Example: stored day 200, request day 199 and the same selection answer
// 200 without writing.
std::optional<std::int64_t> SqliteInstallStore::unchangedLocked(const SettlementWrite& write)
{
    run(*m_beginRead);
    try {
        const std::optional<std::int64_t> storedDay = lastSeenDayLocked(write.installID);
        const bool unchanged = storedDay && *storedDay >= write.day &&
                               selectionLocked(*m_selectSelection, write.installID) == write.knownRows;
        run(*m_commit);
        // The read transaction is committed before returning, whatever the answer.
        return unchanged ? storedDay : std::nullopt;
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Needs m_mutex and an open write transaction held by the caller, so the delete and the inserts
// commit together.
void SqliteInstallStore::replaceSelectionLocked(const std::string& installID,
                                                const std::vector<std::string>& rows)
{
    {
        Statement::Use use(*m_deleteSelection);
        m_deleteSelection->bind(1, installID);
        m_deleteSelection->step();
    }
    for (const std::string& instrumentID : rows) {
        Statement::Use use(*m_insertSelection);
        m_insertSelection->bind(1, installID);
        m_insertSelection->bind(2, instrumentID);
        m_insertSelection->step();
    }
}

// Holds m_mutex throughout, so the read check and the write cannot interleave with another thread
// of this store.
InstallStore::Written SqliteInstallStore::writeSettlement(const SettlementWrite& write)
{
    std::lock_guard lock(m_mutex);
    // Most requests end here, without taking the write lock.
    if (const std::optional<std::int64_t> storedDay = unchangedLocked(write)) {
        return {Outcome::Known, *storedDay};
    }
    // Takes the write lock up front: a deferred transaction that reads first cannot upgrade to a write
    // while another process (a second instance on the same file) writes, and fails at once as busy.
    // Everything is read again under the lock, since another process may have written in between.
    run(*m_beginWrite);
    try {
        const std::optional<std::int64_t> lastSeen = lastSeenDayLocked(write.installID);
        // An unknown install that may not register is left unwritten, and the transaction is given
        // up.
        if (!lastSeen && !write.mayRegister) {
            execute("ROLLBACK");
            return {Outcome::Unknown, 0};
        }
        // Example: stored day 100 and request day 103 move the install to 103. A stored day of 105
        // is left alone.
        if (lastSeen && *lastSeen < write.day) {
            Statement::Use use(*m_touchInstall);
            m_touchInstall->bind(1, write.installID);
            m_touchInstall->bind(2, write.day);
            m_touchInstall->step();
        }
        if (!lastSeen) {
            Statement::Use use(*m_insertInstall);
            m_insertInstall->bind(1, write.installID);
            m_insertInstall->bind(2, write.day);
            m_insertInstall->step();
        }
        // A new install gets newRows, and a known one keeps its rows unless they differ from
        // knownRows.
        if (!lastSeen) {
            replaceSelectionLocked(write.installID, write.newRows);
        } else if (selectionLocked(*m_selectSelection, write.installID) != write.knownRows) {
            // Only a changed selection is written.
            replaceSelectionLocked(write.installID, write.knownRows);
        }
        run(*m_commit);
        // Known answers the later of the two days, for example 105 for a stored 105 and a request
        // of 103.
        return lastSeen ? Written{Outcome::Known, std::max(*lastSeen, write.day)}
                        : Written{Outcome::New, write.day};
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Nullopt for an unregistered install, and an empty vector for one registered with no selections.
std::optional<std::vector<std::string>> SqliteInstallStore::selection(const std::string& installID)
{
    std::lock_guard lock(m_mutex);
    {
        Statement::Use use(*m_findInstall);
        m_findInstall->bind(1, installID);
        if (!m_findInstall->step()) {
            return std::nullopt;
        }
    }
    return selectionLocked(*m_selectSelection, installID);
}

std::size_t SqliteInstallStore::expireUnseenBefore(std::int64_t day)
{
    std::lock_guard lock(m_mutex);
    // Everything remembered is forgotten before deleting, as any of it may be among the removed
    // installs.
    rememberedInstalls().forgetAll();
    Statement::Use use(*m_expireInstalls);
    m_expireInstalls->bind(1, day);
    m_expireInstalls->step();
    // Counts only installs. Selection rows removed by the cascade are not included in
    // sqlite3_changes.
    return static_cast<std::size_t>(sqlite3_changes(m_db));
}

// Throws StorageError when the count cannot be read.
void SqliteInstallStore::ping()
{
    installCount();
}

std::size_t SqliteInstallStore::installCount()
{
    std::lock_guard lock(m_mutex);
    Statement::Use use(*m_countInstalls);
    // count(*) always gives one row, so 0 here only guards the unexpected.
    if (!m_countInstalls->step()) {
        return 0;
    }
    return static_cast<std::size_t>(sqlite3_column_int64(m_countInstalls->handle, 0));
}

} // namespace quayline::server
