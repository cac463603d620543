#pragma once

#include "feeds/HttpFetcher.h"
#include "feeds/QuoteFeed.h"
#include "feeds/QuoteSource.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quayline::server {

// Where the live price of one catalogue instrument comes from.
struct FeedRoute {
    std::string source; // QuoteSource::name()
    std::string symbol; // the source's own symbol
    double scale = 1.0; // multiplies the source's price into the catalogue's unit (e.g. USD/lb to USD/t)

    bool operator==(const FeedRoute&) const = default;
};

using FeedRoutes = std::map<std::string, FeedRoute, std::less<>>; // by instrument id

struct LiveFeedSettings {
    // How long past its due refresh the last good quote is still served (with its real age) while the
    // source fails; after that the instrument is served without a price.
    std::chrono::seconds staleLimit{3600};
    // Retries of a failing source wait firstBackoff, then twice as long each time, up to maxBackoff.
    std::chrono::seconds firstBackoff{5};
    std::chrono::seconds maxBackoff{600};
};

// Quotes from upstream sources, one request per source and interval whatever the number of clients.
//
// After start(), a thread per source fetches its batch whenever it is due; requests only read what the
// feed holds and never wait for an upstream (before a source's first answer its instruments are served
// without a price). A source that fails, or whose answer no longer reads, leaves its last good quotes in
// place, served with their real age until the stale limit, and is retried with exponential backoff. A
// changed format is logged once per source, not per request. Prices outside the plausible range (also
// after scaling to the catalogue's unit) are refused, logged once per symbol and field, and leave the
// last good quote of their symbol in place. Stopping (or destroying) the feed cancels fetches under way.
class LiveFeed : public QuoteFeed {
public:
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
    using Logger = std::function<void(const std::string&)>;

    // Throws std::invalid_argument when a route names an unknown source or a symbol the source refuses.
    LiveFeed(std::vector<std::shared_ptr<const QuoteSource>> sources, FeedRoutes routes,
             std::shared_ptr<HttpFetcher> fetcher, LiveFeedSettings settings = {}, SteadyClock clock = {},
             Logger log = {});
    ~LiveFeed() override;
    LiveFeed(const LiveFeed&) = delete;
    LiveFeed& operator=(const LiveFeed&) = delete;

    // Takes over the quotes, failures and schedule of an earlier feed (a reloaded configuration) for each
    // source whose name, base URL and key are unchanged, so that a reload neither empties the quotes nor
    // asks the sources again before they are due. Call before start().
    void adopt(const LiveFeed& previous);

    // Starts the background refresh: one thread per source. Without it, refreshDue() is the only way
    // the feed fetches (the tests drive it so, with a clock of their own).
    void start();

    // Fetches, on the calling thread, every source that is due and not being fetched already.
    void refreshDue();

    // Stops the background refresh and cancels fetches under way; returns once the threads have ended.
    // Safe to repeat; the destructor calls it.
    void stop();

    FeedQuote quote(const std::string& instrumentID, WallTime now) const override;
    std::vector<FeedQuote> quotes(const std::vector<std::string>& instrumentIDs, WallTime now) const override;
    std::optional<int> refreshSeconds(const std::vector<std::string>& instrumentIDs) const override;

    std::vector<SourceHealth> health() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quayline::server
