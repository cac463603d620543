#include "PostgresInstallStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <chrono>

namespace quayline::service {

namespace {

constexpr int kSchemaVersion = 2;
// Held while the schema is created or upgraded; an arbitrary constant that names this service.
constexpr const char* kMigrationLock = "7405917283";

// Schema steps, in order; step i brings the schema from version i to i + 1. They mirror the SQLite
// store's: installs and selections, then the day each install was last seen.
std::vector<std::string> migrations(std::int64_t today)
{
    return {
        R"sql(
CREATE TABLE installs (
    id TEXT PRIMARY KEY NOT NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE selections (
    install_id TEXT NOT NULL REFERENCES installs(id) ON DELETE CASCADE,
    instrument_id TEXT NOT NULL,
    PRIMARY KEY (install_id, instrument_id)
);
)sql",
        // Installs from before last-seen days were kept count as seen at the upgrade.
        "ALTER TABLE installs ADD COLUMN last_seen_day BIGINT NOT NULL DEFAULT " + std::to_string(today) +
            ";\nALTER TABLE installs ALTER COLUMN last_seen_day DROP DEFAULT;\n"
            "CREATE INDEX installs_last_seen ON installs (last_seen_day);\n",
    };
}

std::int64_t daysSinceEpoch()
{
    return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()).time_since_epoch().count();
}

// One result, cleared when it goes out of scope.
class Result {
public:
    explicit Result(PGresult* result)
        : m_result(result)
    {
    }
    ~Result() { PQclear(m_result); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    int rows() const { return PQntuples(m_result); }
    std::string text(int row, int column) const
    {
        return std::string(PQgetvalue(m_result, row, column),
                           static_cast<std::size_t>(PQgetlength(m_result, row, column)));
    }
    std::int64_t integer(int row, int column) const
    {
        std::int64_t value = 0;
        const std::string digits = text(row, column);
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return value;
    }
    std::size_t affected() const
    {
        std::size_t count = 0;
        const std::string digits = PQcmdTuples(m_result);
        std::from_chars(digits.data(), digits.data() + digits.size(), count);
        return count;
    }

private:
    PGresult* m_result;
};

// Runs one statement with text parameters; throws StorageError unless it succeeded.
std::unique_ptr<Result> run(PGconn* connection, const char* sql,
                            const std::vector<std::string>& parameters = {})
{
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const std::string& parameter : parameters) {
        values.push_back(parameter.c_str());
    }
    PGresult* raw = parameters.empty() ? PQexec(connection, sql)
                                       : PQexecParams(connection, sql, static_cast<int>(values.size()),
                                                      nullptr, values.data(), nullptr, nullptr, 0);
    auto result = std::make_unique<Result>(raw);
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::string message = raw ? PQresultErrorMessage(raw) : PQerrorMessage(connection);
        while (!message.empty() && message.back() == '\n') {
            message.pop_back();
        }
        throw StorageError("PostgreSQL: " + message);
    }
    return result;
}

std::vector<std::string> selectionOf(PGconn* connection, const std::string& installID)
{
    // Bytewise order, whatever the database's collation, as the SQLite store answers.
    const auto rows = run(
        connection,
        R"(SELECT instrument_id FROM selections WHERE install_id = $1 ORDER BY instrument_id COLLATE "C")",
        {installID});
    std::vector<std::string> ids;
    for (int row = 0; row < rows->rows(); ++row) {
        ids.push_back(rows->text(row, 0));
    }
    return ids;
}

std::optional<std::int64_t> lockInstall(PGconn* connection, const std::string& installID)
{
    const auto found =
        run(connection, "SELECT last_seen_day FROM installs WHERE id = $1 FOR UPDATE", {installID});
    if (found->rows() == 0) {
        return std::nullopt;
    }
    return found->integer(0, 0);
}

} // namespace

// A connection borrowed from the pool for one operation. A transaction left open by an exception is
// rolled back, and a broken connection is reset, before the connection goes back.
class PostgresInstallStore::Lease {
public:
    explicit Lease(PostgresInstallStore& store)
        : m_store(store)
        , m_connection(store.acquire())
    {
    }
    ~Lease()
    {
        if (PQstatus(m_connection) != CONNECTION_OK) {
            PQreset(m_connection);
        } else if (PQtransactionStatus(m_connection) != PQTRANS_IDLE) {
            PQclear(PQexec(m_connection, "ROLLBACK"));
        }
        m_store.release(m_connection);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    PGconn* get() const { return m_connection; }

private:
    PostgresInstallStore& m_store;
    PGconn* m_connection;
};

PostgresInstallStore::PostgresInstallStore(const std::string& url, std::size_t connections)
    : m_url(url)
{
    try {
        for (std::size_t i = 0; i < std::max<std::size_t>(connections, 1); ++i) {
            PGconn* connection = PQconnectdb(url.c_str());
            if (!connection) {
                throw StorageError("PostgreSQL: out of memory");
            }
            m_all.push_back(connection);
            if (PQstatus(connection) != CONNECTION_OK) {
                std::string message = PQerrorMessage(connection);
                while (!message.empty() && message.back() == '\n') {
                    message.pop_back();
                }
                throw StorageError("cannot connect to PostgreSQL: " + message);
            }
            m_idle.push_back(connection);
        }
        Lease lease(*this);
        PGconn* connection = lease.get();
        run(connection, "SET client_min_messages = warning");
        run(connection, "BEGIN");
        run(connection, (std::string("SELECT pg_advisory_xact_lock(") + kMigrationLock + ")").c_str());
        run(connection, "CREATE TABLE IF NOT EXISTS quayline_schema (version INTEGER NOT NULL)");
        const auto stored = run(connection, "SELECT max(version) FROM quayline_schema");
        const std::int64_t version = stored->rows() == 1 ? stored->integer(0, 0) : 0;
        if (version > kSchemaVersion) {
            throw StorageError("the PostgreSQL database was written by a newer version of the service");
        }
        const std::vector<std::string> steps = migrations(daysSinceEpoch());
        for (std::int64_t step = version; step < kSchemaVersion; ++step) {
            run(connection, steps[static_cast<std::size_t>(step)].c_str());
        }
        run(connection, "DELETE FROM quayline_schema");
        run(connection, "INSERT INTO quayline_schema (version) VALUES ($1)",
            {std::to_string(kSchemaVersion)});
        run(connection, "COMMIT");
    } catch (...) {
        for (PGconn* connection : m_all) {
            PQfinish(connection);
        }
        throw;
    }
}

PostgresInstallStore::~PostgresInstallStore()
{
    for (PGconn* connection : m_all) {
        PQfinish(connection);
    }
}

pg_conn* PostgresInstallStore::acquire()
{
    std::unique_lock lock(m_mutex);
    m_returned.wait(lock, [this] { return !m_idle.empty(); });
    PGconn* connection = m_idle.back();
    m_idle.pop_back();
    return connection;
}

void PostgresInstallStore::release(pg_conn* connection)
{
    {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(connection);
    }
    m_returned.notify_one();
}

InstallStore::Settlement
PostgresInstallStore::settle(const std::string& installID,
                             const std::optional<std::vector<std::string>>& requested,
                             const std::vector<std::string>& defaultsForNewInstall, std::int64_t day,
                             const std::function<bool()>& admitNewInstall)
{
    Lease lease(*this);
    PGconn* connection = lease.get();
    const std::string dayText = std::to_string(day);
    run(connection, "BEGIN");
    std::optional<std::int64_t> lastSeen = lockInstall(connection, installID);
    Settlement settlement;
    if (!lastSeen) {
        if (admitNewInstall && !admitNewInstall()) {
            run(connection, "ROLLBACK");
            settlement.newInstall = true;
            settlement.refused = true;
            return settlement;
        }
        const auto inserted = run(connection,
                                  R"(INSERT INTO installs (id, created_at, last_seen_day)
                   VALUES ($1, to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"'), $2)
                   ON CONFLICT (id) DO NOTHING)",
                                  {installID, dayText});
        if (inserted->affected() == 0) {
            // Another instance registered it in the meantime: it is known after all.
            lastSeen = lockInstall(connection, installID);
        }
    }
    const bool known = lastSeen.has_value();
    settlement.newInstall = !known;
    if (known && *lastSeen < day) {
        run(connection, "UPDATE installs SET last_seen_day = $2 WHERE id = $1", {installID, dayText});
    }
    settlement.selection =
        requested ? *requested : (known ? std::vector<std::string>{} : defaultsForNewInstall);

    std::vector<std::string> wanted = settlement.selection;
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    // The desktop client repeats its selection on every refresh; only a change is written.
    if (!known || selectionOf(connection, installID) != wanted) {
        run(connection, "DELETE FROM selections WHERE install_id = $1", {installID});
        for (const std::string& instrumentID : wanted) {
            run(connection, "INSERT INTO selections (install_id, instrument_id) VALUES ($1, $2)",
                {installID, instrumentID});
        }
    }
    run(connection, "COMMIT");
    return settlement;
}

std::size_t PostgresInstallStore::expireUnseenBefore(std::int64_t day)
{
    Lease lease(*this);
    return run(lease.get(), "DELETE FROM installs WHERE last_seen_day < $1", {std::to_string(day)})
        ->affected();
}

std::optional<std::vector<std::string>> PostgresInstallStore::selection(const std::string& installID)
{
    Lease lease(*this);
    if (run(lease.get(), "SELECT 1 FROM installs WHERE id = $1", {installID})->rows() == 0) {
        return std::nullopt;
    }
    return selectionOf(lease.get(), installID);
}

std::size_t PostgresInstallStore::installCount()
{
    Lease lease(*this);
    return static_cast<std::size_t>(run(lease.get(), "SELECT count(*) FROM installs")->integer(0, 0));
}

void PostgresInstallStore::ping()
{
    Lease lease(*this);
    run(lease.get(), "SELECT 1");
}

} // namespace quayline::service
