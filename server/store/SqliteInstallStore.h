#pragma once

#include "InstallCache.h"
#include "InstallStore.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quayline::service {

// Installs and their instrument selections, kept in one SQLite database.
//
// One connection serves every request thread; a mutex serialises its use. The database runs in WAL mode
// and every statement is prepared once with bound parameters. All operations throw StorageError when
// SQLite fails; a failed write leaves the stored data as it was.
//
// The store remembers what it last read or wrote for recent installs, and trusts it only while no other
// connection (another instance on the same file) has committed since: then a repeated request is settled
// by one look at the database's change counter instead of reading the install back.
class SelectionStore : public InstallStore {
public:
    // Opens (creating when needed) the database at path; ":memory:" gives a private in-memory one.
    // busyTimeout bounds how long a write waits for another process holding the database.
    explicit SelectionStore(const std::filesystem::path& path,
                            std::chrono::milliseconds busyTimeout = std::chrono::milliseconds(5000));
    ~SelectionStore() override;
    SelectionStore(const SelectionStore&) = delete;
    SelectionStore& operator=(const SelectionStore&) = delete;

    // Registers installId when it is new (and admitNewInstall, when given, agrees) and makes its
    // selection the given one: requested when present, else defaultsForNewInstall for a new install,
    // else empty (a known install that sends no selection has cleared it). The install counts as seen on
    // day (days since 1970-01-01; default today). One transaction; an unchanged selection and a day
    // already recorded are not rewritten.
    Settlement settle(const std::string& installID, const std::optional<std::vector<std::string>>& requested,
                      const std::vector<std::string>& defaultsForNewInstall, std::int64_t day = today(),
                      const std::function<bool()>& admitNewInstall = {}) override;

    // Removes the installs (and their selections) last seen before day; answers how many.
    std::size_t expireUnseenBefore(std::int64_t day) override;

    // Days since 1970-01-01 by the system clock.
    static std::int64_t today();

    // The stored selection of an install in instrument-id order, or nothing for an unknown install.
    std::optional<std::vector<std::string>> selection(const std::string& installID) override;

    std::size_t installCount() override;
    void ping() override;
    std::string backend() const override { return "sqlite"; }

private:
    struct Statement;
    void execute(const char* sql);
    // Steps a statement that answers no rows (BEGIN, COMMIT).
    void run(Statement& statement);
    std::vector<std::string> selectionLocked(Statement& statement, const std::string& installID);
    [[noreturn]] void fail(const std::string& what);

    // Forgets every install when another connection has committed since the last call.
    void forgetOnOutsideChange();

    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    std::unique_ptr<Statement> m_findInstall;
    std::unique_ptr<Statement> m_insertInstall;
    std::unique_ptr<Statement> m_touchInstall;
    std::unique_ptr<Statement> m_expireInstalls;
    std::unique_ptr<Statement> m_selectSelection;
    std::unique_ptr<Statement> m_deleteSelection;
    std::unique_ptr<Statement> m_insertSelection;
    std::unique_ptr<Statement> m_countInstalls;
    std::unique_ptr<Statement> m_beginRead;
    std::unique_ptr<Statement> m_beginWrite;
    std::unique_ptr<Statement> m_commit;
    std::unique_ptr<Statement> m_dataVersion;
    // What this connection last read or wrote of recent installs.
    InstallCache m_cache;
    std::int64_t m_knownVersion = -1;
};

} // namespace quayline::service
