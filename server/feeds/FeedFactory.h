#pragma once

#include "feeds/Catalogue.h"
#include "feeds/FeedOptions.h"
#include "feeds/LiveFeed.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quayline::server {

// The feed and catalogue the options describe.
struct FeedSetup {
    std::shared_ptr<const QuoteFeed> feed;
    Catalogue catalogue;
    std::shared_ptr<LiveFeed> live; // the same feed when it is live, to stop it or take over its quotes
};

using Environment = std::function<const char*(const char*)>;

// The live sources with their base URLs, intervals and keys (a key from the options wins over the
// environment).
std::vector<std::shared_ptr<const QuoteSource>> makeSources(const FeedOptions& options,
                                                            const Environment& environment);

// Builds the simulated feed (seed, unavailable ids) or the live one, refreshing in the background and
// taking over what the previous live feed (of the configuration it replaces) holds. Throws
// std::runtime_error or std::invalid_argument when the catalogue or its routes are unusable.
FeedSetup makeFeed(const FeedOptions& options, std::uint64_t seed,
                   const std::vector<std::string>& unavailable, const Environment& environment,
                   std::shared_ptr<HttpFetcher> fetcher = {}, const LiveFeed* previous = nullptr);

} // namespace quayline::server
