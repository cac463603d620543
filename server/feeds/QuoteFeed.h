#pragma once

#include "base/WallTime.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quayline::server {

// What a feed knows about one instrument at one moment.
struct FeedQuote {
    std::optional<double> price;         // absent: no price available now
    std::optional<double> previousClose; // close of the previous trading day, when known
    WallTime fetchedAt{};                // when the price was observed
    std::optional<std::string> sourceName;
    std::optional<std::string> sourceNote;

    bool operator==(const FeedQuote&) const = default;
};

// How one upstream source of a feed is doing, for the health and metrics endpoints.
struct SourceHealth {
    std::string name;
    std::uint64_t requests = 0;  // upstream requests sent
    std::uint64_t failures = 0;  // of which failed (transport, status or format)
    std::uint64_t cacheHits = 0; // batches served from the cache without a request
    bool failing = false;        // the latest attempt failed
    std::optional<std::chrono::seconds> sinceLastSuccess;
    std::optional<WallTime> newestObservation; // the source's own time of its newest price
};

// Source of prices for catalogue instruments.
//
// Implementations are called concurrently from request threads and must be thread-safe. quote() never
// throws for an instrument it does not know: it answers a FeedQuote without a price. A live upstream
// source should override quotes() to fetch a whole selection in one round trip and answer from its
// cache when the upstream is slow or down.
class QuoteFeed {
public:
    virtual ~QuoteFeed() = default;

    virtual FeedQuote quote(const std::string& instrumentID, WallTime now) const = 0;

    // Quotes for several instruments at the same moment, in the order given.
    virtual std::vector<FeedQuote> quotes(const std::vector<std::string>& instrumentIDs, WallTime now) const
    {
        std::vector<FeedQuote> result;
        result.reserve(instrumentIDs.size());
        for (const std::string& id : instrumentIDs) {
            result.push_back(quote(id, now));
        }
        return result;
    }

    // How many seconds clients should wait before asking again for these instruments, when the feed
    // follows a cadence of its own; nothing leaves the service's configured interval in force.
    virtual std::optional<int> refreshSeconds(const std::vector<std::string>& instrumentIDs) const
    {
        static_cast<void>(instrumentIDs);
        return std::nullopt;
    }

    // Each upstream source the feed asks, in a fixed order; none for a feed that computes its quotes.
    virtual std::vector<SourceHealth> health() const { return {}; }
};

} // namespace quayline::server
