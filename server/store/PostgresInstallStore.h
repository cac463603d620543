#pragma once

#include "store/InstallStore.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct pg_conn;

namespace quayline::server {

// Installs and selections in a PostgreSQL database, shared by any number of service instances.
//
// A small pool of connections serves the request threads. The schema is created or upgraded on open,
// under an advisory lock so that instances starting together do not race. settle() is one statement (a
// function the schema holds): it reads the install, and only when something changes locks its row, so
// two instances settling the same install one after the other see each other's writes.
//
// Like the SQLite store, it remembers recent installs and settles a repeated request that changes nothing
// without asking the database. Every committed change of an install is announced (LISTEN/NOTIFY, sent by
// triggers whoever writes), and a connection of its own listens and forgets the install when another
// writer changes it; while that connection is down nothing remembered is trusted. What is remembered can
// lag a change by the time the announcement takes to arrive, well under a client's refresh interval;
// seeChangesCommittedSoFar() waits that out.
class PostgresInstallStore : public InstallStore {
public:
    // url: a libpq connection URI (postgresql://user@host:port/database). Never logged: it may carry a
    // password. Throws StorageError when the database cannot be reached or was written by a newer
    // version of the service.
    explicit PostgresInstallStore(const std::string& url, std::size_t connections = 4);
    ~PostgresInstallStore() override;
    PostgresInstallStore(const PostgresInstallStore&) = delete;
    PostgresInstallStore& operator=(const PostgresInstallStore&) = delete;

    std::size_t expireUnseenBefore(std::int64_t day) override;
    std::optional<std::vector<std::string>> selection(const std::string& installID) override;
    std::size_t installCount() override;
    void ping() override;
    std::string backend() const override { return "postgresql"; }

    // Returns once every change committed before the call (by any instance) has been taken into account:
    // an announcement of its own is sent and waited for, as announcements arrive in commit order.
    void seeChangesCommittedSoFar();

protected:
    // One statement: a function the schema holds reads the install and locks its row only when
    // something changes.
    Written writeSettlement(const SettlementWrite& write) override;
    // While the listening connection is up.
    bool rememberedInstallsTrusted() override { return m_cacheTrusted; }

private:
    class Lease;
    pg_conn* acquire();
    void release(pg_conn* connection);
    void listen();
    bool listenAgain();
    void listenerLost();
    void announced(const std::string& payload);

    std::string m_url;
    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<pg_conn*> m_idle;
    std::vector<pg_conn*> m_all;

    std::atomic<bool> m_cacheTrusted{false};
    pg_conn* m_listener = nullptr; // used by the listening thread only, once it runs
    std::thread m_listening;
    int m_wake[2] = {-1, -1}; // written once to stop the listening thread
    // Announcements this instance sent to itself, and the last that came back.
    const std::string m_fenceTag;
    std::mutex m_fenceMutex;
    std::condition_variable m_fenceSeen;
    std::uint64_t m_fencesSent = 0;
    std::uint64_t m_fencesBack = 0;
};

} // namespace quayline::server
