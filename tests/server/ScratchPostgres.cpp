#include "ScratchPostgres.h"

#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace quayline::service::testing {

namespace {

void runAdmin(const std::string& adminUrl, const std::string& sql)
{
    PGconn* connection = PQconnectdb(adminUrl.c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        const std::string message = PQerrorMessage(connection);
        PQfinish(connection);
        throw std::runtime_error("cannot reach the test PostgreSQL cluster: " + message);
    }
    PGresult* result = PQexec(connection, sql.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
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
    const char* base = std::getenv("QUAYLINE_TEST_POSTGRES_URL");
    if (!base || !*base) {
        return std::nullopt;
    }
    static std::atomic<int> counter{0};
    const std::string name = "quayline_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    const std::string adminUrl = base;
    const std::size_t slash = adminUrl.rfind('/');
    if (slash == std::string::npos || slash < adminUrl.find("://") + 3) {
        throw std::runtime_error("QUAYLINE_TEST_POSTGRES_URL must end in /DATABASE");
    }
    runAdmin(adminUrl, "CREATE DATABASE " + name);
    return ScratchPostgres(adminUrl, name, adminUrl.substr(0, slash + 1) + name);
}

ScratchPostgres::ScratchPostgres(std::string adminUrl, std::string name, std::string url)
    : m_adminUrl(std::move(adminUrl))
    , m_name(std::move(name))
    , m_url(std::move(url))
{
}

ScratchPostgres::ScratchPostgres(ScratchPostgres&& other) noexcept
    : m_adminUrl(std::move(other.m_adminUrl))
    , m_name(std::move(other.m_name))
    , m_url(std::move(other.m_url))
{
    other.m_name.clear();
}

ScratchPostgres::~ScratchPostgres()
{
    if (m_name.empty()) {
        return;
    }
    try {
        runAdmin(m_adminUrl, "DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
    } catch (const std::exception&) {
        // A leftover scratch database goes with the throwaway cluster.
    }
}

} // namespace quayline::service::testing
