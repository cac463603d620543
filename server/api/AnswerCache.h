#pragma once

#include "feeds/QuoteFeed.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quayline::server {

// The selection part of recent bootstrap answers (AnswerWriter::bootstrapSelection), used again while
// the feed still gives the quotes it was written from: installs that share a selection within one price
// tick share its text, and the answer stays what writing it afresh would give. Holds a bounded number of
// selections; the one used longest ago makes way. Thread-safe.
class AnswerCache {
public:
    static constexpr std::size_t kCapacity = 32;

    // The text kept for this selection, when it was written from these quotes.
    std::shared_ptr<const std::string> find(const std::vector<std::string>& selection,
                                            const std::vector<FeedQuote>& quotes);

    void keep(const std::vector<std::string>& selection, std::vector<FeedQuote> quotes,
              std::shared_ptr<const std::string> text);

private:
    struct Entry {
        std::vector<FeedQuote> quotes;
        std::shared_ptr<const std::string> text;
        std::uint64_t lastUse = 0;
    };
    std::mutex m_mutex;
    std::map<std::vector<std::string>, Entry> m_entries;
    std::uint64_t m_uses = 0;
};

} // namespace quayline::server
