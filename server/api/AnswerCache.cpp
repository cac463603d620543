/*
 * Remembers the bootstrap selection text written for each recent selection, together with the
 * quotes it was written from. A lookup succeeds only while the feed still returns equal quotes.
 * Both calls share one mutex and a use counter that stamps each entry when it is found or stored;
 * when a new selection arrives at capacity, the entry with the oldest stamp is dropped.
 */
#include "api/AnswerCache.h"

#include <algorithm>

namespace quayline::server {

std::shared_ptr<const std::string> AnswerCache::find(const std::vector<std::string>& selection,
                                                     const std::vector<FeedQuote>& quotes)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(selection);
    // A selection seen before but with different quotes counts as a miss, so an answer is never
    // served from a price tick other than the current one.
    if (found == m_entries.end() || found->second.quotes != quotes) {
        return nullptr;
    }
    // Stamping on each hit is what makes eviction least-recently-used rather than oldest-written.
    found->second.lastUse = ++m_uses;
    return found->second.text;
}

void AnswerCache::keep(const std::vector<std::string>& selection, std::vector<FeedQuote> quotes,
                       std::shared_ptr<const std::string> text)
{
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(selection);
    if (found == m_entries.end()) {
        // Only a selection not yet held can push the cache over capacity; replacing the text of a
        // known selection never evicts. With 32 held, the entry with the smallest lastUse makes
        // way, found by a linear scan.
        if (m_entries.size() >= kCapacity) {
            m_entries.erase(
                std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
                    return a.second.lastUse < b.second.lastUse;
                }));
        }
        found = m_entries.emplace(selection, Entry{}).first;
    }
    // Quotes, text and stamp are replaced together, so a later find compares against the quotes
    // this text was actually written from.
    found->second = Entry{std::move(quotes), std::move(text), ++m_uses};
}

} // namespace quayline::server
