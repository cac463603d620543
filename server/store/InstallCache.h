#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace quayline::server {

// What a store last read or wrote for recent installs, so that a repeated request that changes nothing is
// settled without reading the install back. The desktop client repeats its selection on every refresh, so
// most requests are of that kind.
//
// The store that owns it decides when the remembered installs may be trusted, and forgets them when
// another writer may have changed them. Every forgetting moves the generation on; an answer read from the
// database is remembered only when nothing was forgotten since the read began, so a read that raced with
// a change is never kept. Thread-safe; bounded in memory (an install that makes way is read again).
class InstallCache {
public:
    explicit InstallCache(std::size_t byteLimit = kDefaultByteLimit);

    // Whether installID is remembered as seen on day or later with exactly this selection sent (a request
    // that sends none sends the empty selection).
    bool unchanged(const std::string& installID, std::int64_t day,
                   const std::vector<std::string>& sent) const;

    // To be read before the database is: remember() keeps nothing when it moved on in between.
    std::uint64_t generation() const;

    // selection: as the request sent it (or the defaults a new install got); its distinct ids, sorted, are
    // what the database holds.
    void remember(const std::string& installID, std::int64_t lastSeenDay, std::vector<std::string> selection,
                  std::uint64_t readAtGeneration);

    void forget(const std::string& installID);
    void forgetAll();

    static constexpr std::size_t kDefaultByteLimit = 4 * 1024 * 1024;

private:
    struct Known {
        std::int64_t lastSeenDay = 0;
        std::vector<std::string> selection;
        std::size_t bytes = 0; // counted against the memory they may take
    };
    using Installs = std::unordered_map<std::string, Known>;
    void forgetLocked(Installs::iterator known);

    const std::size_t m_byteLimit;
    mutable std::mutex m_mutex;
    Installs m_known;
    std::size_t m_knownBytes = 0;
    std::uint64_t m_generation = 0;
};

} // namespace quayline::server
