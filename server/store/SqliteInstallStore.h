#pragma once

#include "store/InstallStore.h"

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

namespace quayline::server {

// Installs and their instrument selections, kept in one SQLite database.
//
// One connection serves every request thread; a mutex serialises its use. The database runs in WAL mode
// and every statement is prepared once with bound parameters. All operations throw StorageError when
// SQLite fails; a failed write leaves the stored data as it was.
//
// The store remembers what it last read or wrote for recent installs, and trusts it only while no other
// connection (another instance on the same file) has committed since: then a repeated request is settled
// by one look at the database's change counter instead of reading the install back.
class SqliteInstallStore : public InstallStore {
public:
    // Opens (creating when needed) the database at path; ":memory:" gives a private in-memory one.
    // busyTimeout bounds how long a write waits for another process holding the database.
    explicit SqliteInstallStore(const std::filesystem::path& path,
                                std::chrono::milliseconds busyTimeout = std::chrono::milliseconds(5000));
    ~SqliteInstallStore() override;
    SqliteInstallStore(const SqliteInstallStore&) = delete;
    SqliteInstallStore& operator=(const SqliteInstallStore&) = delete;

    // Removes the installs (and their selections) last seen before day; answers how many.
    std::size_t expireUnseenBefore(std::int64_t day) override;

    // The stored selection of an install in instrument-id order, or nothing for an unknown install.
    std::optional<std::vector<std::string>> selection(const std::string& installID) override;

    std::size_t installCount() override;
    void ping() override;
    std::string backend() const override { return "sqlite"; }

protected:
    // A read transaction first, which neither waits for nor holds up a writer in another process; the
    // write lock only when something changes.
    Written writeSettlement(const SettlementWrite& write) override;
    // Forgets every remembered install when another connection has committed since the last look.
    bool rememberedInstallsTrusted() override;

private:
    struct Statement;
    void execute(const char* sql);
    // Steps a statement that answers no rows (BEGIN, COMMIT).
    void run(Statement& statement);
    std::vector<std::string> selectionLocked(Statement& statement, const std::string& installID);
    [[noreturn]] void fail(const std::string& what);
    // Finalises every statement, then closes the connection.
    void close();

    std::optional<std::int64_t> lastSeenDayLocked(const std::string& installID);
    // The stored day of a known install seen on write.day or later whose rows are already knownRows,
    // read without the write lock; nothing otherwise.
    std::optional<std::int64_t> unchangedLocked(const SettlementWrite& write);
    void replaceSelectionLocked(const std::string& installID, const std::vector<std::string>& rows);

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
    std::int64_t m_knownVersion = -1; // the data version remembered installs were read at
};

} // namespace quayline::server
