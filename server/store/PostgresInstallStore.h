#pragma once

#include "InstallStore.h"

#include <condition_variable>
#include <mutex>
#include <vector>

struct pg_conn;

namespace quayline::service {

// Installs and selections in a PostgreSQL database, shared by any number of service instances.
//
// A small pool of connections serves the request threads. The schema is created or upgraded on open,
// under an advisory lock so that instances starting together do not race. settle() locks the install's
// row, so two instances settling the same install one after the other see each other's writes.
class PostgresInstallStore : public InstallStore {
public:
    // url: a libpq connection URI (postgresql://user@host:port/database). Never logged: it may carry a
    // password. Throws StorageError when the database cannot be reached or was written by a newer
    // version of the service.
    explicit PostgresInstallStore(const std::string& url, std::size_t connections = 4);
    ~PostgresInstallStore() override;
    PostgresInstallStore(const PostgresInstallStore&) = delete;
    PostgresInstallStore& operator=(const PostgresInstallStore&) = delete;

    Settlement settle(const std::string& installID, const std::optional<std::vector<std::string>>& requested,
                      const std::vector<std::string>& defaultsForNewInstall, std::int64_t day,
                      const std::function<bool()>& admitNewInstall) override;
    std::size_t expireUnseenBefore(std::int64_t day) override;
    std::optional<std::vector<std::string>> selection(const std::string& installID) override;
    std::size_t installCount() override;
    void ping() override;
    std::string backend() const override { return "postgresql"; }

private:
    class Lease;
    pg_conn* acquire();
    void release(pg_conn* connection);

    std::string m_url;
    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<pg_conn*> m_idle;
    std::vector<pg_conn*> m_all;
};

} // namespace quayline::service
