#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quayline::service {

// A failure of the database underneath a store. The message carries the database's own text and is
// meant for the service log, not for clients.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Installs and their instrument selections. Implementations are called from every request thread at
// once and are thread-safe; several service instances may share one database. All operations throw
// StorageError when the database fails; a failed write leaves the stored data as it was.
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
    virtual Settlement settle(const std::string& installID,
                              const std::optional<std::vector<std::string>>& requested,
                              const std::vector<std::string>& defaultsForNewInstall, std::int64_t day,
                              const std::function<bool()>& admitNewInstall) = 0;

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
};

// Whether a --db value names a PostgreSQL database (a postgresql:// or postgres:// URL) rather than an
// SQLite file.
bool isPostgresLocation(const std::string& location);

// Opens the store a --db value names: a PostgreSQL URL, or an SQLite file (":memory:" for a private
// in-memory one). Throws StorageError.
std::unique_ptr<InstallStore> openInstallStore(const std::string& location);

} // namespace quayline::service
