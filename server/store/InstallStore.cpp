/*
 * Carries out the settlement rule every backend shares. A repeat request is answered from the
 * install cache when the backend trusts it; otherwise writeSettlement runs without registering,
 * and runs again allowed to register only after admitNewInstall agrees. The cache generation is
 * read before any write, so a read that races a forget is not cached.
 */
#include "store/InstallStore.h"

#include "store/PostgresInstallStore.h"
#include "store/SqliteInstallStore.h"

#include <algorithm>

namespace quayline::server {

namespace {

// Stored rows hold each id once, sorted bytewise: {"b","a","b"} becomes {"a","b"}.
std::vector<std::string> sortedDistinct(std::vector<std::string> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

} // namespace

InstallStore::Settlement InstallStore::settle(const std::string& installID,
                                              const std::optional<std::vector<std::string>>& requested,
                                              const std::vector<std::string>& defaultsForNewInstall,
                                              std::int64_t day, const std::function<bool()>& admitNewInstall)
{
    static const std::vector<std::string> kNothingSent;
    const std::vector<std::string>& sent = requested ? *requested : kNothingSent;
    // Asked once, so the same answer governs both the cache lookup and the later remember().
    const bool trusted = rememberedInstallsTrusted();
    if (trusted && m_remembered.unchanged(installID, day, sent)) {
        Settlement settlement;
        settlement.selection = sent;
        return settlement;
    }
    // Read before the database is: what is read is remembered only when nothing was forgotten since.
    const std::uint64_t generation = m_remembered.generation();

    // A new install is admitted only once it is known to be new: nearly every request is of a known one.
    SettlementWrite write{installID, day, sortedDistinct(sent),
                          sortedDistinct(requested ? *requested : defaultsForNewInstall), !admitNewInstall};
    Written written;
    try {
        written = writeSettlement(write);
        // Unknown here means the install is new but this first write was not allowed to register
        // it.
        if (written.outcome == Outcome::Unknown) {
            if (!admitNewInstall()) {
                Settlement refused;
                refused.newInstall = true;
                refused.refused = true;
                return refused;
            }
            write.mayRegister = true;
            // Another instance may register it in between: then it is known after all.
            written = writeSettlement(write);
        }
    } catch (...) {
        // The database may now differ from what is cached, so this install is dropped (moving the
        // generation on) before rethrowing.
        m_remembered.forget(installID);
        throw;
    }
    // A backend that still answers Unknown after mayRegister was set has broken its contract, so
    // this is reported as a storage error.
    if (written.outcome == Outcome::Unknown) {
        throw StorageError("the store left a new install unregistered");
    }
    Settlement settlement;
    settlement.newInstall = written.outcome == Outcome::New;
    // A known install that sent nothing gets the empty selection, matching its cleared rows.
    settlement.selection =
        requested ? *requested : (settlement.newInstall ? defaultsForNewInstall : kNothingSent);
    if (trusted) {
        // The stored day may be later than day, so a repeat carrying an earlier day still matches.
        m_remembered.remember(installID, written.lastSeenDay, settlement.selection, generation);
    }
    return settlement;
}

std::int64_t InstallStore::today()
{
    // Floors toward the past to whole days since the epoch.
    return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()).time_since_epoch().count();
}

bool isPostgresLocation(const std::string& location)
{
    // The prefix check is case-sensitive; anything else, ":memory:" included, opens SQLite.
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::unique_ptr<InstallStore> openInstallStore(const std::string& location)
{
    if (isPostgresLocation(location)) {
        return std::make_unique<PostgresInstallStore>(location);
    }
    return std::make_unique<SqliteInstallStore>(location);
}

} // namespace quayline::server
