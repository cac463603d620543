/*
 * Builds the price feed and catalogue the server runs with, from FeedOptions. makeFeed either
 * returns a simulated feed over the bundled or file catalogue, or builds the three live sources
 * with makeSources, wires them to the catalogue's routes and a fetcher into a LiveFeed, and starts
 * it. Per-source settings come from the options keyed by source name, with built-in defaults.
 */
#include "feeds/FeedFactory.h"

#include "feeds/CatalogueFile.h"
#include "feeds/EuroReferenceRateSource.h"
#include "feeds/ExchangeTickerSource.h"
#include "feeds/MarketQuoteSource.h"
#include "feeds/SimulatedFeed.h"

#include <set>

namespace quayline::server {

namespace {

// Used only when no fetcher is passed in.
constexpr std::size_t kMaxUpstreamBodyBytes = 4 * 1024 * 1024;

// An option keyed by the source's name overrides the default URL or interval. With no overrides,
// the exchange source gets its default URL and a 60 s interval. The key is set only when one is
// given, so it otherwise stays empty.
SourceSettings settingsFor(const FeedOptions& options, const std::string& name, const char* defaultURL,
                           int defaultInterval)
{
    SourceSettings settings;
    const auto url = options.sourceURLs.find(name);
    settings.baseURL = url == options.sourceURLs.end() ? defaultURL : url->second;
    const auto interval = options.sourceIntervals.find(name);
    settings.interval =
        std::chrono::seconds(interval == options.sourceIntervals.end() ? defaultInterval : interval->second);
    if (const auto key = options.sourceKeys.find(name); key != options.sourceKeys.end()) {
        settings.apiKey = key->second;
    }
    return settings;
}

} // namespace

std::vector<std::shared_ptr<const QuoteSource>> makeSources(const FeedOptions& options,
                                                            const Environment& environment)
{
    SourceSettings market =
        settingsFor(options, MarketQuoteSource::kName, "https://financialmodelingprep.com", 900);
    // A key from the options wins. The environment variable is read only when no key was given and
    // an Environment is supplied, and an empty value is ignored.
    if (market.apiKey.empty() && environment) {
        if (const char* key = environment(MarketQuoteSource::kApiKeyVariable); key && *key) {
            market.apiKey = key;
        }
    }
    return {
        std::make_shared<ExchangeTickerSource>(
            settingsFor(options, ExchangeTickerSource::kName, "https://api.binance.com", 60)),
        std::make_shared<EuroReferenceRateSource>(
            settingsFor(options, EuroReferenceRateSource::kName, "https://www.ecb.europa.eu", 3600)),
        std::make_shared<MarketQuoteSource>(std::move(market)),
    };
}

FeedSetup makeFeed(const FeedOptions& options, std::uint64_t seed,
                   const std::vector<std::string>& unavailable, const Environment& environment,
                   std::shared_ptr<HttpFetcher> fetcher, const LiveFeed* previous)
{
    // A simulated feed uses the catalogue without routes, and the returned live-feed slot is null.
    if (options.kind == FeedOptions::Kind::Simulated) {
        const std::set<std::string, std::less<>> ids(unavailable.begin(), unavailable.end());
        Catalogue catalogue = options.cataloguePath.empty()
                                  ? Catalogue::bundled()
                                  : loadCatalogueFile(options.cataloguePath).catalogue;
        return FeedSetup{std::make_shared<SimulatedFeed>(seed, ids), std::move(catalogue), nullptr};
    }
    RoutedCatalogue routed =
        options.cataloguePath.empty() ? bundledLiveCatalogue() : loadCatalogueFile(options.cataloguePath);
    // A fetcher passed in is used as is; otherwise a curl fetcher is built with the configured
    // timeout and the body cap.
    if (!fetcher) {
        fetcher = std::make_shared<CurlFetcher>(std::chrono::seconds(options.upstreamTimeoutSeconds),
                                                kMaxUpstreamBodyBytes);
    }
    LiveFeedSettings settings;
    settings.staleLimit = std::chrono::seconds(options.staleSeconds);
    auto live = std::make_shared<LiveFeed>(makeSources(options, environment), std::move(routed.routes),
                                           std::move(fetcher), settings);
    // adopt runs before start, so whatever it takes over from the previous feed is in place before
    // the new feed starts.
    if (previous) {
        live->adopt(*previous);
    }
    live->start();
    // The same LiveFeed is returned both as the feed and as the live member.
    return FeedSetup{live, std::move(routed.catalogue), live};
}

} // namespace quayline::server
