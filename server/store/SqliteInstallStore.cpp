#include "SelectionStore.h"

#include <sqlite3.h>

#include <algorithm>

namespace quayline::service {

namespace {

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
struct SelectionStore::Statement {
    Statement(SelectionStore& owner, const char* sql)
        : store(owner)
    {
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
        if (sqlite3_bind_text(handle, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK) {
            store.fail("cannot bind parameter");
        }
    }

    // Steps once: true when a row is available, false when the statement is done.
    bool step()
    {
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
        ~Use()
        {
            sqlite3_reset(statement.handle);
            sqlite3_clear_bindings(statement.handle);
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        Statement& statement;
    };

    SelectionStore& store;
    sqlite3_stmt* handle = nullptr;
};

SelectionStore::SelectionStore(const std::filesystem::path& path, std::chrono::milliseconds busyTimeout)
{
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StorageError("cannot open database " + path.string() + ": " + message);
    }
    try {
        sqlite3_busy_timeout(m_db, static_cast<int>(busyTimeout.count()));
        sqlite3_extended_result_codes(m_db, 1);
        execute("PRAGMA journal_mode = WAL");
        execute("PRAGMA synchronous = NORMAL");
        execute("PRAGMA foreign_keys = ON");

        int version = 0;
        {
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
        if (version == 1) {
            // Installs from before last-seen days were kept count as seen at the upgrade.
            execute(("ALTER TABLE installs ADD COLUMN last_seen_day INTEGER NOT NULL DEFAULT " +
                     std::to_string(today()))
                        .c_str());
        }
        execute(kSchema);
        execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
        execute("COMMIT");

        m_findInstall =
            std::make_unique<Statement>(*this, "SELECT last_seen_day FROM installs WHERE id = ?1");
        m_insertInstall =
            std::make_unique<Statement>(*this, "INSERT INTO installs (id, created_at, last_seen_day) "
                                               "VALUES (?1, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), ?2)");
        m_touchInstall = std::make_unique<Statement>(
            *this, "UPDATE installs SET last_seen_day = ?2 WHERE id = ?1 AND last_seen_day < ?2");
        m_expireInstalls =
            std::make_unique<Statement>(*this, "DELETE FROM installs WHERE last_seen_day < ?1");
        m_selectSelection = std::make_unique<Statement>(
            *this, "SELECT instrument_id FROM selections WHERE install_id = ?1 ORDER BY instrument_id");
        m_deleteSelection =
            std::make_unique<Statement>(*this, "DELETE FROM selections WHERE install_id = ?1");
        m_insertSelection = std::make_unique<Statement>(
            *this, "INSERT OR IGNORE INTO selections (install_id, instrument_id) VALUES (?1, ?2)");
        m_countInstalls = std::make_unique<Statement>(*this, "SELECT count(*) FROM installs");
        m_beginRead = std::make_unique<Statement>(*this, "BEGIN");
        m_beginWrite = std::make_unique<Statement>(*this, "BEGIN IMMEDIATE");
        m_commit = std::make_unique<Statement>(*this, "COMMIT");
        m_dataVersion = std::make_unique<Statement>(*this, "PRAGMA data_version");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_findInstall.reset();
        m_insertInstall.reset();
        m_touchInstall.reset();
        m_expireInstalls.reset();
        m_selectSelection.reset();
        m_deleteSelection.reset();
        m_insertSelection.reset();
        m_countInstalls.reset();
        m_beginRead.reset();
        m_beginWrite.reset();
        m_commit.reset();
        m_dataVersion.reset();
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

SelectionStore::~SelectionStore()
{
    // Statements must be finalised before the connection closes.
    m_findInstall.reset();
    m_insertInstall.reset();
    m_touchInstall.reset();
    m_expireInstalls.reset();
    m_selectSelection.reset();
    m_deleteSelection.reset();
    m_insertSelection.reset();
    m_countInstalls.reset();
    m_beginRead.reset();
    m_beginWrite.reset();
    m_commit.reset();
    m_dataVersion.reset();
    sqlite3_close(m_db);
}

void SelectionStore::fail(const std::string& what)
{
    throw StorageError(what + ": " + sqlite3_errmsg(m_db));
}

void SelectionStore::execute(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errmsg(m_db);
        sqlite3_free(message);
        throw StorageError(std::string("cannot run \"") + sql + "\": " + text);
    }
}

void SelectionStore::run(Statement& statement)
{
    Statement::Use use(statement);
    statement.step();
}

std::vector<std::string> SelectionStore::selectionLocked(Statement& statement, const std::string& installID)
{
    Statement::Use use(statement);
    statement.bind(1, installID);
    std::vector<std::string> ids;
    while (statement.step()) {
        ids.push_back(statement.text(0));
    }
    return ids;
}

void SelectionStore::forgetOnOutsideChange()
{
    std::int64_t version = 0;
    {
        Statement::Use use(*m_dataVersion);
        if (m_dataVersion->step()) {
            version = sqlite3_column_int64(m_dataVersion->handle, 0);
        }
    }
    if (version != m_knownVersion) {
        m_cache.forgetAll();
        m_knownVersion = version;
    }
}

InstallStore::Settlement SelectionStore::settle(const std::string& installID,
                                                const std::optional<std::vector<std::string>>& requested,
                                                const std::vector<std::string>& defaultsForNewInstall,
                                                std::int64_t day,
                                                const std::function<bool()>& admitNewInstall)
{
    static const std::vector<std::string> kNothingSent;
    const std::vector<std::string>& sent = requested ? *requested : kNothingSent;

    std::lock_guard lock(m_mutex);
    // The desktop client repeats its selection on every refresh, so most requests change nothing: a
    // known install already seen today whose stored selection is the wanted one. That is answered from
    // what this connection last saw of the install while nobody else has written since, else from a read
    // transaction, which neither waits for nor holds up a writer in another process.
    const auto unchangedSettlement = [&] {
        Settlement settlement;
        settlement.selection = sent;
        return settlement;
    };
    forgetOnOutsideChange();
    if (m_cache.unchanged(installID, day, sent)) {
        return unchangedSettlement();
    }
    // Settlements are serialised here, so nothing is forgotten between this and remembering.
    const std::uint64_t generation = m_cache.generation();

    // What a known install's stored selection must be: the stored rows are kept sorted and unique.
    std::vector<std::string> wanted = sent;
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    run(*m_beginRead);
    try {
        std::optional<std::int64_t> storedDay;
        {
            Statement::Use use(*m_findInstall);
            m_findInstall->bind(1, installID);
            if (m_findInstall->step()) {
                storedDay = sqlite3_column_int64(m_findInstall->handle, 0);
            }
        }
        const bool unchanged =
            storedDay && *storedDay >= day && selectionLocked(*m_selectSelection, installID) == wanted;
        run(*m_commit);
        if (unchanged) {
            m_cache.remember(installID, *storedDay, sent, generation);
            return unchangedSettlement();
        }
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }

    // Takes the write lock up front: a deferred transaction that reads first cannot upgrade to a write
    // while another process (a second instance on the same file) writes, and fails at once as busy.
    // Everything is read again under the lock, since another process may have written in between.
    run(*m_beginWrite);
    try {
        bool known = false;
        std::int64_t lastSeen = 0;
        {
            Statement::Use use(*m_findInstall);
            m_findInstall->bind(1, installID);
            known = m_findInstall->step();
            if (known) {
                lastSeen = sqlite3_column_int64(m_findInstall->handle, 0);
            }
        }
        Settlement settlement;
        settlement.newInstall = !known;
        if (!known && admitNewInstall && !admitNewInstall()) {
            execute("ROLLBACK");
            settlement.refused = true;
            return settlement;
        }
        if (known && lastSeen < day) {
            Statement::Use use(*m_touchInstall);
            m_touchInstall->bind(1, installID);
            m_touchInstall->bind(2, day);
            m_touchInstall->step();
        }
        settlement.selection =
            requested ? *requested : (known ? std::vector<std::string>{} : defaultsForNewInstall);
        if (!requested && !known) {
            wanted = defaultsForNewInstall;
            std::sort(wanted.begin(), wanted.end());
            wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        }

        if (!known) {
            Statement::Use use(*m_insertInstall);
            m_insertInstall->bind(1, installID);
            m_insertInstall->bind(2, day);
            m_insertInstall->step();
        }
        // Only a changed selection is written.
        if (!known || selectionLocked(*m_selectSelection, installID) != wanted) {
            {
                Statement::Use use(*m_deleteSelection);
                m_deleteSelection->bind(1, installID);
                m_deleteSelection->step();
            }
            for (const std::string& instrumentID : wanted) {
                Statement::Use use(*m_insertSelection);
                m_insertSelection->bind(1, installID);
                m_insertSelection->bind(2, instrumentID);
                m_insertSelection->step();
            }
        }
        run(*m_commit);
        m_cache.remember(installID, known ? std::max(lastSeen, day) : day, settlement.selection, generation);
        return settlement;
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_cache.forget(installID);
        throw;
    }
}

std::optional<std::vector<std::string>> SelectionStore::selection(const std::string& installID)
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

std::size_t SelectionStore::expireUnseenBefore(std::int64_t day)
{
    std::lock_guard lock(m_mutex);
    m_cache.forgetAll();
    Statement::Use use(*m_expireInstalls);
    m_expireInstalls->bind(1, day);
    m_expireInstalls->step();
    return static_cast<std::size_t>(sqlite3_changes(m_db));
}

std::int64_t SelectionStore::today()
{
    return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()).time_since_epoch().count();
}

void SelectionStore::ping()
{
    installCount();
}

std::size_t SelectionStore::installCount()
{
    std::lock_guard lock(m_mutex);
    Statement::Use use(*m_countInstalls);
    if (!m_countInstalls->step()) {
        return 0;
    }
    return static_cast<std::size_t>(sqlite3_column_int64(m_countInstalls->handle, 0));
}

} // namespace quayline::service
