#pragma once

#include "feeds/QuoteFeed.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace quayline::server {

// Deterministic simulated prices for the bundled catalogue.
//
// A price is a pure function of (seed, instrument, second): every trading day has a closing price
// scattered around the instrument's reference level, and during the day the price travels from the
// previous close to the day's close with intraday wiggles on several time scales. Markets other than
// crypto do not trade at weekends: from Saturday 00:00 UTC to Monday 00:00 UTC they show Friday's close.
// Prices move once a second; every request within that second is answered from the quote worked out first.
class SimulatedFeed : public QuoteFeed {
public:
    explicit SimulatedFeed(std::uint64_t seed, std::set<std::string, std::less<>> unavailableIDs = {});

    FeedQuote quote(const std::string& instrumentID, WallTime now) const override;

    // Whether the simulator has a price model for the instrument.
    static bool hasModel(const std::string& instrumentID);

    struct Model {
        double referenceLevel;  // typical price level
        double dailyVolatility; // standard deviation of a day's relative change
        int decimals;           // quoting precision
        bool tradesAtWeekends;
    };

private:
    FeedQuote compute(const std::string& instrumentID, WallTime now) const;
    double closeOfDay(const std::string& id, const Model& model, std::int64_t day) const;
    double intradayWiggle(const std::string& id, std::int64_t day, std::int64_t secondOfDay) const;
    double normal(const std::string& id, std::uint64_t salt, std::int64_t index) const;

    std::uint64_t m_seed;
    std::set<std::string, std::less<>> m_unavailable;
    // The latest quote worked out per modelled instrument (at most one entry each).
    mutable std::mutex m_latestMutex;
    mutable std::unordered_map<std::string, FeedQuote> m_latest;
};

} // namespace quayline::server
