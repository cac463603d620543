#include "store/InstallCache.h"

namespace quayline::server {

namespace {

// Counted roughly: an install with 20 instruments takes under 1 KiB, so a few thousand recent installs fit
// in the default limit.
constexpr std::size_t kOverheadBytes = 64; // per remembered string, besides its characters

} // namespace

InstallCache::InstallCache(std::size_t byteLimit)
    : m_byteLimit(byteLimit)
{
}

bool InstallCache::unchanged(const std::string& installID, std::int64_t day,
                             const std::vector<std::string>& sent) const
{
    std::lock_guard lock(m_mutex);
    const auto known = m_known.find(installID);
    return known != m_known.end() && known->second.lastSeenDay >= day && known->second.selection == sent;
}

std::uint64_t InstallCache::generation() const
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

void InstallCache::remember(const std::string& installID, std::int64_t lastSeenDay,
                            std::vector<std::string> selection, std::uint64_t readAtGeneration)
{
    std::size_t bytes = kOverheadBytes + installID.size();
    for (const std::string& instrumentID : selection) {
        bytes += kOverheadBytes + instrumentID.size();
    }
    std::lock_guard lock(m_mutex);
    if (readAtGeneration != m_generation) {
        return;
    }
    forgetLocked(m_known.find(installID));
    // Any install may make way: one that comes back is read from the database again.
    while (!m_known.empty() && m_knownBytes + bytes > m_byteLimit) {
        forgetLocked(m_known.begin());
    }
    if (bytes <= m_byteLimit) {
        m_known.emplace(installID, Known{lastSeenDay, std::move(selection), bytes});
        m_knownBytes += bytes;
    }
}

void InstallCache::forget(const std::string& installID)
{
    std::lock_guard lock(m_mutex);
    ++m_generation;
    forgetLocked(m_known.find(installID));
}

void InstallCache::forgetAll()
{
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_known.clear();
    m_knownBytes = 0;
}

void InstallCache::forgetLocked(Installs::iterator known)
{
    if (known != m_known.end()) {
        m_knownBytes -= known->second.bytes;
        m_known.erase(known);
    }
}

} // namespace quayline::server
