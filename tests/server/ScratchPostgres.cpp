/*
 * Makes a throwaway PostgreSQL database for one test and drops it again through libpq. create
 * reads the cluster URL from QUAYLINE_TEST_POSTGRES_URL, creates a uniquely named database over
 * that admin connection, and builds the scratch URL by swapping the database name at the end of
 * the URL. Every statement, from create, execute or the destructor, goes through runAdmin, which
 * opens a connection, runs one statement and closes it. Moving the object hands over the duty to
 * drop the database, so only one owner ever drops it.
 */
#include "ScratchPostgres.h"

#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace quayline::server::testing {

namespace {

// The error text is copied before PQclear and PQfinish free the memory it points into, then
// thrown.
void runAdmin(const std::string& adminURL, const std::string& sql)
{
    PGconn* connection = PQconnectdb(adminURL.c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        const std::string message = PQerrorMessage(connection);
        PQfinish(connection);
        throw std::runtime_error("cannot reach the test PostgreSQL cluster: " + message);
    }
    PGresult* result = PQexec(connection, sql.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    const std::string message = PQresultErrorMessage(result);
    PQclear(result);
    PQfinish(connection);
    if (!ok) {
        throw std::runtime_error("\"" + sql + "\" failed: " + message);
    }
}

} // namespace

std::optional<ScratchPostgres> ScratchPostgres::create()
{
    // Unset or empty both mean no cluster, so callers get nothing rather than an error.
    const char* base = std::getenv("QUAYLINE_TEST_POSTGRES_URL");
    if (!base || !*base) {
        return std::nullopt;
    }
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes apart and the atomic counter keeps databases
    // within one process apart, e.g. quayline_test_4321_1, then quayline_test_4321_2.
    const std::string name = "quayline_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    const std::string adminURL = base;
    const std::size_t slash = adminURL.rfind('/');
    if (slash == std::string::npos || slash < adminURL.find("://") + 3) {
        throw std::runtime_error("QUAYLINE_TEST_POSTGRES_URL must end in /DATABASE");
    }
    runAdmin(adminURL, "CREATE DATABASE " + name);
    return ScratchPostgres(adminURL, name, adminURL.substr(0, slash + 1) + name);
}

ScratchPostgres::ScratchPostgres(std::string adminURL, std::string name, std::string url)
    : m_adminURL(std::move(adminURL))
    , m_name(std::move(name))
    , m_url(std::move(url))
{
}

ScratchPostgres::ScratchPostgres(ScratchPostgres&& other) noexcept
    : m_adminURL(std::move(other.m_adminURL))
    , m_name(std::move(other.m_name))
    , m_url(std::move(other.m_url))
{
    // An empty name tells the moved-from object's destructor to skip the drop.
    other.m_name.clear();
}

void ScratchPostgres::execute(const std::string& sql) const
{
    // Runs against the scratch database, not the admin one.
    runAdmin(m_url, sql);
}

ScratchPostgres::~ScratchPostgres()
{
    if (m_name.empty()) {
        return;
    }
    try {
        // Dropped over the admin URL, since PostgreSQL refuses to drop the database a connection
        // is using; FORCE ends connections the test left open.
        runAdmin(m_adminURL, "DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
    } catch (const std::exception&) {
        // A leftover scratch database goes with the throwaway cluster.
    }
}

} // namespace quayline::server::testing
