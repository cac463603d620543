/*
 * Keeps installs and their selections in a PostgreSQL database that several service instances
 * share. The constructor opens a fixed pool of connections, creates or upgrades the schema under
 * an advisory lock, then opens a separate listening connection and starts a thread on it. Request
 * threads borrow a pool connection through Lease for each operation, and a settlement is one call
 * to a function the schema installs. The listening thread turns trigger announcements into
 * forgetting entries of the remembered installs. It also returns the fence announcements that
 * seeChangesCommittedSoFar() sends to itself and waits for. m_cacheTrusted tells readers whether
 * that listener is connected.
 */
#include "store/PostgresInstallStore.h"

#include <libpq-fe.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <random>

namespace quayline::server {

namespace {

// Equals the number of steps migrations() returns: a database at version 3 has had all of them
// applied.
constexpr int kSchemaVersion = 3;
// Every committed change of an install is announced on this channel with the install's id as payload ("*"
// when all may have changed), so that every instance forgets what it remembers of it.
constexpr const char* kChangesChannel = "quayline_installs";
// Held while the schema is created or upgraded; an arbitrary constant that names this service.
constexpr const char* kMigrationLock = "7405917283";

// Schema steps, in order; step i brings the schema from version i to i + 1. They mirror the SQLite
// store's: installs and selections, then the day each install was last seen.
std::vector<std::string> migrations(std::int64_t today)
{
    // Step 1 builds its SQL with today's day number baked in as the column default. The default is
    // dropped again in the same step, so later inserts must give the day.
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
        // Changes are announced by triggers, so that whatever writes (another instance, an older service,
        // an operator by hand) is seen by the instances' install caches.
        R"sql(
CREATE FUNCTION quayline_install_changed() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    changed TEXT;
BEGIN
    IF TG_OP = 'TRUNCATE' THEN
        changed := '*';
    ELSIF TG_TABLE_NAME = 'installs' THEN
        IF TG_OP = 'DELETE' THEN changed := OLD.id; ELSE changed := NEW.id; END IF;
    ELSE
        IF TG_OP = 'DELETE' THEN changed := OLD.install_id; ELSE changed := NEW.install_id; END IF;
    END IF;
    -- A payload is limited in size: an id too long for one makes every instance forget everything.
    IF octet_length(changed) > 1000 THEN
        changed := '*';
    END IF;
    PERFORM pg_notify('quayline_installs', changed);
    RETURN NULL;
END $$;
CREATE TRIGGER installs_changed AFTER INSERT OR UPDATE OR DELETE ON installs
    FOR EACH ROW EXECUTE FUNCTION quayline_install_changed();
CREATE TRIGGER selections_changed AFTER INSERT OR UPDATE OR DELETE ON selections
    FOR EACH ROW EXECUTE FUNCTION quayline_install_changed();
CREATE TRIGGER installs_emptied AFTER TRUNCATE ON installs
    FOR EACH STATEMENT EXECUTE FUNCTION quayline_install_changed();
CREATE TRIGGER selections_emptied AFTER TRUNCATE ON selections
    FOR EACH STATEMENT EXECUTE FUNCTION quayline_install_changed();

-- Settles one request in one statement. known_wanted and new_wanted are the selection to store for a
-- known and for a new install, distinct and in bytewise order. outcome: 'known', 'new', or 'unknown' when
-- the install is not registered and may_register is false (then nothing is written).
CREATE FUNCTION quayline_settle(p_install TEXT, p_day BIGINT, p_known_wanted TEXT[], p_new_wanted TEXT[],
                                p_may_register BOOLEAN, OUT outcome TEXT, OUT last_seen BIGINT)
LANGUAGE plpgsql AS $$
DECLARE
    stored TEXT[];
BEGIN
    -- Most requests repeat what is stored: a plain read answers them without locking the install.
    SELECT i.last_seen_day INTO last_seen FROM installs i WHERE i.id = p_install;
    IF FOUND AND last_seen >= p_day THEN
        SELECT coalesce(array_agg(s.instrument_id ORDER BY s.instrument_id COLLATE "C"), '{}') INTO stored
            FROM selections s WHERE s.install_id = p_install;
        IF stored = p_known_wanted THEN
            outcome := 'known';
            RETURN;
        END IF;
    END IF;
    LOOP
        SELECT i.last_seen_day INTO last_seen FROM installs i WHERE i.id = p_install FOR UPDATE;
        IF FOUND THEN
            outcome := 'known';
            IF last_seen < p_day THEN
                UPDATE installs SET last_seen_day = p_day WHERE id = p_install;
                last_seen := p_day;
            END IF;
            SELECT coalesce(array_agg(s.instrument_id ORDER BY s.instrument_id COLLATE "C"), '{}') INTO stored
                FROM selections s WHERE s.install_id = p_install;
            -- Only a changed selection is written.
            IF stored <> p_known_wanted THEN
                DELETE FROM selections WHERE install_id = p_install;
                INSERT INTO selections (install_id, instrument_id) SELECT p_install, unnest(p_known_wanted);
            END IF;
            RETURN;
        END IF;
        IF NOT p_may_register THEN
            outcome := 'unknown';
            last_seen := NULL;
            RETURN;
        END IF;
        INSERT INTO installs (id, created_at, last_seen_day)
            VALUES (p_install, to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"'), p_day)
            ON CONFLICT (id) DO NOTHING;
        IF FOUND THEN
            INSERT INTO selections (install_id, instrument_id) SELECT p_install, unnest(p_new_wanted);
            outcome := 'new';
            last_seen := p_day;
            RETURN;
        END IF;
        -- Another instance registered it in the meantime: it is known after all.
    END LOOP;
END $$;
)sql",
    };
}

// One result, cleared when it goes out of scope.
class Result {
public:
    // Takes ownership of the result, which may be null when libpq could not produce one.
    explicit Result(PGresult* result)
        : m_result(result)
    {
    }
    // PQclear does nothing on a null result, so a Result that wraps a failed call can still be
    // destroyed.
    ~Result() { PQclear(m_result); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    int rows() const { return PQntuples(m_result); }
    // Uses the stored length, so a value holding a zero byte is kept whole.
    std::string text(int row, int column) const
    {
        return std::string(PQgetvalue(m_result, row, column),
                           static_cast<std::size_t>(PQgetlength(m_result, row, column)));
    }
    // A NULL value reads as an empty string, and from_chars leaves value untouched when nothing
    // parses. NULL or non-numeric text therefore gives 0.
    std::int64_t integer(int row, int column) const
    {
        std::int64_t value = 0;
        const std::string digits = text(row, column);
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return value;
    }
    // PQcmdTuples gives the row count of an INSERT, UPDATE or DELETE as text, for example "3". For
    // other commands it is empty, which gives 0.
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
    // Without parameters PQexec is used, because it accepts several statements in one string, as
    // the migration steps need. PQexecParams runs only one. All parameters are sent as text with
    // the server inferring their types.
    PGresult* raw = parameters.empty() ? PQexec(connection, sql)
                                       : PQexecParams(connection, sql, static_cast<int>(values.size()),
                                                      nullptr, values.data(), nullptr, nullptr, 0);
    // Wrapped before the status check, so the result is also cleared when this throws.
    auto result = std::make_unique<Result>(raw);
    // A null result (no memory, or the connection is gone) counts as a failure, and its message
    // comes from the connection instead.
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

// Only the listing: whether the install exists at all is for the caller to check.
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

// A text[] parameter: every element quoted, so that any text stays data.
std::string arrayLiteral(const std::vector<std::string>& items)
{
    // Example: the items a and x"y give {"a","x\"y"}, and an empty vector gives {}, the empty
    // array quayline_settle compares with. Quoting every element keeps commas, braces and the word
    // NULL as plain text.
    std::string literal = "{";
    for (std::size_t i = 0; i < items.size(); ++i) {
        literal += i == 0 ? "\"" : ",\"";
        for (const char c : items[i]) {
            if (c == '"' || c == '\\') {
                literal += '\\';
            }
            literal += c;
        }
        literal += '"';
    }
    literal += '}';
    return literal;
}

std::string connectionError(PGconn* connection)
{
    // PQconnectdb returns null only when it cannot allocate the connection object.
    std::string message = connection ? PQerrorMessage(connection) : "out of memory";
    while (!message.empty() && message.back() == '\n') {
        message.pop_back();
    }
    return message;
}

// Makes this instance's fence payloads distinguishable from every other instance's on the shared
// channel.
std::string randomToken()
{
    std::random_device device;
    std::uniform_int_distribution<std::uint64_t> draw;
    return std::to_string(draw(device));
}

} // namespace

// A connection borrowed from the pool for one operation. A transaction left open by an exception is
// rolled back, and a broken connection is reset, before the connection goes back.
class PostgresInstallStore::Lease {
public:
    // Blocks until the pool has an idle connection.
    explicit Lease(PostgresInstallStore& store)
        : m_store(store)
        , m_connection(store.acquire())
    {
    }
    ~Lease()
    {
        // PQreset reconnects synchronously, so the pool keeps its size. If reconnecting fails, the
        // connection still goes back broken, and the next statement run on it throws StorageError.
        if (PQstatus(m_connection) != CONNECTION_OK) {
            PQreset(m_connection);
        } else if (PQtransactionStatus(m_connection) != PQTRANS_IDLE) {
            // Errors of this ROLLBACK are ignored, and its result is freed at once.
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

// The fence tag is random per store, so two stores in one process or across instances never accept
// each other's fences.
PostgresInstallStore::PostgresInstallStore(const std::string& url, std::size_t connections)
    : m_url(url)
    , m_fenceTag("fence " + randomToken() + " ")
{
    // Finishes every connection opened so far, including the listener (PQfinish ignores null), and
    // closes only the pipe ends that were created.
    const auto closeAll = [this] {
        for (PGconn* connection : m_all) {
            PQfinish(connection);
        }
        PQfinish(m_listener);
        for (const int fd : m_wake) {
            if (fd >= 0) {
                close(fd);
            }
        }
    };
    try {
        // At least one connection, so a requested size of 0 gives a pool of 1.
        for (std::size_t i = 0; i < std::max<std::size_t>(connections, 1); ++i) {
            PGconn* connection = PQconnectdb(url.c_str());
            if (!connection) {
                throw StorageError("PostgreSQL: out of memory");
            }
            // Recorded before its status is checked, so that a connection that failed to connect
            // is finished by closeAll too.
            m_all.push_back(connection);
            if (PQstatus(connection) != CONNECTION_OK) {
                throw StorageError("cannot connect to PostgreSQL: " + connectionError(connection));
            }
            m_idle.push_back(connection);
        }
        {
            // The lease ends, and rolls back an open transaction, before an exception reaches
            // closeAll.
            Lease lease(*this);
            PGconn* connection = lease.get();
            // Keeps notices, such as the one CREATE TABLE IF NOT EXISTS gives for an existing
            // table, out of this session.
            run(connection, "SET client_min_messages = warning");
            run(connection, "BEGIN");
            // The lock is released at COMMIT or rollback. An instance starting at the same time
            // blocks here, then reads version 3 and runs no step.
            run(connection, (std::string("SELECT pg_advisory_xact_lock(") + kMigrationLock + ")").c_str());
            run(connection, "CREATE TABLE IF NOT EXISTS quayline_schema (version INTEGER NOT NULL)");
            const auto stored = run(connection, "SELECT max(version) FROM quayline_schema");
            // max() over an empty table still answers one row, holding NULL, which integer() reads
            // as 0. A fresh database therefore runs every step.
            const std::int64_t version = stored->rows() == 1 ? stored->integer(0, 0) : 0;
            if (version > kSchemaVersion) {
                throw StorageError("the PostgreSQL database was written by a newer version of the service");
            }
            const std::vector<std::string> steps = migrations(today());
            // Runs only the missing steps. For example, version 1 runs steps 1 and 2, so the
            // last-seen column and the triggers are added.
            for (std::int64_t step = version; step < kSchemaVersion; ++step) {
                run(connection, steps[static_cast<std::size_t>(step)].c_str());
            }
            // The table is kept at a single row holding the current version.
            run(connection, "DELETE FROM quayline_schema");
            run(connection, "INSERT INTO quayline_schema (version) VALUES ($1)",
                {std::to_string(kSchemaVersion)});
            run(connection, "COMMIT");
        }

        // A connection that silently died (a host gone from the network) is noticed by TCP keepalives
        // within about 11 s; until then announcements could be missed, so that bounds how long anything
        // remembered can lag another instance's change. Settings in the URL come last and win.
        const char* const keys[] = {"keepalives",
                                    "keepalives_idle",
                                    "keepalives_interval",
                                    "keepalives_count",
                                    "connect_timeout",
                                    "dbname",
                                    nullptr};
        // expand_dbname is 1, so libpq parses the URL given as dbname as a full connection string.
        const char* const values[] = {"1", "5", "2", "3", "10", url.c_str(), nullptr};
        m_listener = PQconnectdbParams(keys, values, 1);
        if (PQstatus(m_listener) != CONNECTION_OK) {
            throw StorageError("cannot connect to PostgreSQL: " + connectionError(m_listener));
        }
        run(m_listener, (std::string("LISTEN ") + kChangesChannel).c_str());
        // The listening thread reads this pipe, and the destructor writes to it. O_CLOEXEC keeps
        // the descriptors out of child processes.
        if (pipe2(m_wake, O_CLOEXEC) != 0) {
            throw StorageError("cannot create a pipe for the listening thread");
        }
        // Set only once the listener is connected and LISTEN is active.
        m_cacheTrusted = true;
        // Started last, so a failure anywhere above never leaves a thread running.
        m_listening = std::thread([this] { listen(); });
    } catch (...) {
        closeAll();
        throw;
    }
}

PostgresInstallStore::~PostgresInstallStore()
{
    const char stop = 1;
    // Retries only when a signal interrupted the write. One byte is enough to make the thread
    // return.
    while (write(m_wake[1], &stop, 1) < 0 && errno == EINTR) {
    }
    // Joined before the listener and the pipe are closed, since the thread uses both.
    m_listening.join();
    PQfinish(m_listener);
    close(m_wake[0]);
    close(m_wake[1]);
    for (PGconn* connection : m_all) {
        PQfinish(connection);
    }
}

// Runs on its own thread and owns m_listener. It returns on a stop byte, or for good when poll
// itself fails.
void PostgresInstallStore::listen()
{
    bool connected = true;
    while (true) {
        // While disconnected, only the pipe is watched, with a one-second timeout that paces
        // reconnection attempts.
        const int socket = connected ? PQsocket(m_listener) : -1;
        pollfd watched[2] = {{m_wake[0], POLLIN, 0}, {socket, POLLIN, 0}};
        // Down, the connection is tried again every second.
        const int ready = poll(watched, socket >= 0 ? 2 : 1, socket >= 0 ? -1 : 1000);
        // After this the thread is gone for the rest of the store's life, and remembered installs
        // stay untrusted.
        if (ready < 0 && errno != EINTR) {
            listenerLost();
            return;
        }
        // A stop request wins over any pending notifications.
        if (watched[0].revents != 0) {
            return;
        }
        // Reached after each one-second timeout while down, and when libpq has no socket for the
        // connection.
        if (!connected || socket < 0) {
            connected = listenAgain();
            continue;
        }
        // Woken by EINTR or by a pipe event that is already handled: nothing to read yet.
        if (watched[1].revents == 0) {
            continue;
        }
        // Reads whatever arrived. A read failure or a bad status means announcements may have been
        // lost.
        if (!PQconsumeInput(m_listener) || PQstatus(m_listener) != CONNECTION_OK) {
            listenerLost();
            connected = false;
            continue;
        }
        // Drains every queued notification, since one read can deliver several.
        while (PGnotify* notification = PQnotifies(m_listener)) {
            announced(notification->extra ? notification->extra : "*");
            PQfreemem(notification);
        }
    }
}

bool PostgresInstallStore::listenAgain()
{
    // Blocks until the reconnect succeeds or fails. With connect_timeout at 10, a stop request can
    // wait that long.
    PQreset(m_listener);
    if (PQstatus(m_listener) != CONNECTION_OK) {
        return false;
    }
    try {
        run(m_listener, (std::string("LISTEN ") + kChangesChannel).c_str());
    } catch (const StorageError&) {
        return false;
    }
    // Whatever changed while nobody listened is unknown: everything remembered goes, and reads that began
    // before are not remembered.
    rememberedInstalls().forgetAll();
    m_cacheTrusted = true;
    return true;
}

void PostgresInstallStore::listenerLost()
{
    // Trust is withdrawn before the forgetting, so nothing remembered is relied on from this
    // point.
    m_cacheTrusted = false;
    rememberedInstalls().forgetAll();
    // Nothing remembered is trusted now, which is what a waiting fence waits for.
    std::lock_guard lock(m_fenceMutex);
    m_fenceSeen.notify_all();
}

void PostgresInstallStore::announced(const std::string& payload)
{
    // This instance's own fence: payload is the tag followed by a number.
    if (payload.starts_with(m_fenceTag)) {
        std::uint64_t number = 0;
        // If the number does not parse it stays 0, and max() leaves m_fencesBack unchanged.
        std::from_chars(payload.data() + m_fenceTag.size(), payload.data() + payload.size(), number);
        std::lock_guard lock(m_fenceMutex);
        // Fences can come back out of call order, so only the highest is kept. For example, fence
        // 2 arriving releases the waiters for both 1 and 2.
        m_fencesBack = std::max(m_fencesBack, number);
        m_fenceSeen.notify_all();
    } else if (payload.starts_with("fence ")) {
        // Another instance's: it changed nothing.
    } else if (payload == "*") {
        rememberedInstalls().forgetAll();
    } else {
        rememberedInstalls().forget(payload);
    }
}

void PostgresInstallStore::seeChangesCommittedSoFar()
{
    std::uint64_t number = 0;
    {
        std::lock_guard lock(m_fenceMutex);
        // Each call gets its own number, starting at 1.
        number = ++m_fencesSent;
    }
    {
        Lease lease(*this);
        // Sent on a pool connection, because the listener belongs to the listening thread. Outside
        // a transaction the notify commits at once and comes back after every announcement
        // committed before it.
        run(lease.get(), "SELECT pg_notify($1, $2)", {kChangesChannel, m_fenceTag + std::to_string(number)});
    }
    std::unique_lock lock(m_fenceMutex);
    // A downed listener also ends the wait, since nothing remembered is trusted then anyway.
    const bool back = m_fenceSeen.wait_for(lock, std::chrono::seconds(10),
                                           [&] { return m_fencesBack >= number || !m_cacheTrusted; });
    if (!back) {
        // Forgetting everything is always right; it only costs reads.
        rememberedInstalls().forgetAll();
    }
}

// The pool has a fixed size, so a caller waits for however long other operations hold every
// connection.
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
    // Notified after unlocking, and only one waiter, as one connection came back.
    m_returned.notify_one();
}

InstallStore::Written PostgresInstallStore::writeSettlement(const SettlementWrite& write)
{
    Lease lease(*this);
    // All five parameters go as text: the day as decimal, the selections as quoted array literals,
    // the flag as a boolean literal.
    const auto settled =
        run(lease.get(), "SELECT outcome, last_seen FROM quayline_settle($1, $2, $3, $4, $5)",
            {write.installID, std::to_string(write.day), arrayLiteral(write.knownRows),
             arrayLiteral(write.newRows), write.mayRegister ? "true" : "false"});
    // A function with OUT parameters answers exactly one row when it succeeds.
    if (settled->rows() != 1) {
        throw StorageError("PostgreSQL: the settlement answered no row");
    }
    const std::string outcome = settled->text(0, 0);
    // 'unknown' is accepted only when registering was not allowed, the one case in which
    // quayline_settle answers it.
    if (outcome == "unknown" && !write.mayRegister) {
        return {Outcome::Unknown, 0};
    }
    if (outcome != "known" && outcome != "new") {
        throw StorageError("PostgreSQL: the settlement answered \"" + outcome + "\"");
    }
    // last_seen is the stored day after the settlement, for example the request's day when that
    // was later than the stored one.
    return {outcome == "new" ? Outcome::New : Outcome::Known, settled->integer(0, 1)};
}

std::size_t PostgresInstallStore::expireUnseenBefore(std::int64_t day)
{
    // The removals are announced to every instance, this one included.
    Lease lease(*this);
    // The cascade also removes the deleted installs' selections. The returned count is only of
    // installs, for example 3 when three were unseen before day.
    return run(lease.get(), "DELETE FROM installs WHERE last_seen_day < $1", {std::to_string(day)})
        ->affected();
}

// Nullopt for an unregistered install, and an empty vector for one registered with nothing
// selected.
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
    // count(*) always answers one row.
    return static_cast<std::size_t>(run(lease.get(), "SELECT count(*) FROM installs")->integer(0, 0));
}

void PostgresInstallStore::ping()
{
    Lease lease(*this);
    // Borrows a connection and runs a trivial query. A Lease on a broken connection, or a failing
    // query, throws StorageError.
    run(lease.get(), "SELECT 1");
}

} // namespace quayline::server
