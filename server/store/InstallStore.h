#pragma once

#include "store/InstallCache.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quayline::server {

// A failure of the database underneath a store. The message carries the database's own text and is
// meant for the service log, not for clients.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Installs and their instrument selections. Implementations are called from every request thread at
// once and are thread-safe; several service instances may share one database. All operations throw
// StorageError when the database fails; a failed write leaves the stored data as it was.
//
// The settlement rule is written here once; a backend gives the one transaction it comes down to
// (writeSettlement) and says when what the store remembers of recent installs may be trusted.
class InstallStore {
public:
    struct Settlement {
        bool newInstall = false;
        bool refused = false; // a new install that admitNewInstall turned away; nothing was stored
        std::vector<std::string> selection; // in the order given to settle()
    };

    virtual ~InstallStore() = default;

    // Registers installId when it is new (and admitNewInstall, when given, agrees) and makes its
    // selection the given one: requested when present, else defaultsForNewInstall for a new install,
    // else empty (a known install that sends no selection has cleared it). The install counts as seen on
    // day (days since 1970-01-01). One transaction; an unchanged selection and a day already recorded are
    // not rewritten.
    //
    // The desktop client repeats its selection on every refresh, so most requests change nothing: a
    // known install already seen that day whose stored selection is the wanted one. Those are answered
    // from what the store remembers of the install while it may be trusted.
    Settlement settle(const std::string& installID, const std::optional<std::vector<std::string>>& requested,
                      const std::vector<std::string>& defaultsForNewInstall, std::int64_t day = today(),
                      const std::function<bool()>& admitNewInstall = {});

    // Removes the installs (and their selections) last seen before day; answers how many.
    virtual std::size_t expireUnseenBefore(std::int64_t day) = 0;

    // The stored selection of an install in instrument-id order (bytewise), or nothing for an unknown
    // install.
    virtual std::optional<std::vector<std::string>> selection(const std::string& installID) = 0;

    virtual std::size_t installCount() = 0;

    // Throws StorageError when the database cannot be reached now.
    virtual void ping() = 0;

    // "sqlite" or "postgresql".
    virtual std::string backend() const = 0;

    // Days since 1970-01-01 by the system clock.
    static std::int64_t today();

protected:
    // One settlement as the database sees it. The stored rows of an install are its selection's
    // distinct ids, sorted.
    struct SettlementWrite {
        std::string installID;
        std::int64_t day = 0;
        std::vector<std::string> knownRows; // what a known install's rows become
        std::vector<std::string> newRows;   // what a new install's rows are
        bool mayRegister = true;            // false: an unknown install is left unknown
    };
    enum class Outcome { Known, New, Unknown };
    struct Written {
        Outcome outcome = Outcome::Unknown;
        std::int64_t lastSeenDay = 0; // as stored after the write (a known install's later day stays)
    };

    // In one transaction: a known install is marked seen on write.day (unless a later day is stored) and
    // its rows made knownRows; an unknown one is registered with newRows when write.mayRegister, else
    // nothing is written (Outcome::Unknown). An unchanged selection and day are not rewritten.
    virtual Written writeSettlement(const SettlementWrite& write) = 0;

    // Whether what rememberedInstalls() holds may be trusted now. Asked once per settlement, before it is
    // looked at.
    virtual bool rememberedInstallsTrusted() = 0;

    // What this store last read or wrote of recent installs; backends forget what another writer
    // changed.
    InstallCache& rememberedInstalls() { return m_remembered; }

private:
    InstallCache m_remembered;
};

// Whether a --db value names a PostgreSQL database (a postgresql:// or postgres:// URL) rather than an
// SQLite file.
bool isPostgresLocation(const std::string& location);

// Opens the store a --db value names: a PostgreSQL URL, or an SQLite file (":memory:" for a private
// in-memory one). Throws StorageError.
std::unique_ptr<InstallStore> openInstallStore(const std::string& location);

} // namespace quayline::server
