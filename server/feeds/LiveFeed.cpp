#include "LiveFeed.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>

namespace quayline::service {

namespace {

using Steady = std::chrono::steady_clock;

struct CachedQuote {
    SourceQuote quote;
    Steady::time_point receivedAt;
};

// Fetching state and cache of one source. Guarded by mutex; the request itself runs unlocked.
struct SourceState {
    std::shared_ptr<const QuoteSource> source;
    std::vector<std::string> symbols; // every routed symbol, fetched as one batch

    std::mutex mutex;
    std::condition_variable answered;
    bool fetching = false;
    Steady::time_point nextAttempt{}; // no request before this
    int consecutiveFailures = 0;
    std::string failure;       // why the latest attempt failed; empty after a success
    std::string loggedProblem; // the failure last written to the log
    std::map<std::string, CachedQuote, std::less<>> cache;
    std::optional<Steady::time_point> lastSuccess;
    std::uint64_t requests = 0;
    std::uint64_t failures = 0;
    std::uint64_t cacheHits = 0;
};

struct Attempt {
    bool sent = false;
    bool succeeded = false;
    std::string failure;
    std::optional<std::chrono::seconds> retryAfter;
    std::map<std::string, SourceQuote, std::less<>> quotes;
};

std::optional<std::chrono::seconds> retryAfterSeconds(const std::string& header)
{
    long long seconds = 0;
    const auto [end, ec] = std::from_chars(header.data(), header.data() + header.size(), seconds);
    if (header.empty() || ec != std::errc() || end != header.data() + header.size() || seconds < 0) {
        return std::nullopt;
    }
    return std::chrono::seconds(std::min<long long>(seconds, 86400));
}

void logToStandardError(const std::string& line)
{
    std::fprintf(stderr, "quayline-service: %s\n", line.c_str());
}

} // namespace

struct LiveFeed::Impl {
    LiveFeedSettings settings;
    SteadyClock clock;
    Logger log;
    std::shared_ptr<HttpFetcher> fetcher;
    FeedRoutes routes;
    std::map<std::string, std::unique_ptr<SourceState>, std::less<>> sources;

    Attempt fetch(SourceState& state) const
    {
        Attempt attempt;
        const QuoteSource& source = *state.source;
        const std::string url = source.requestURL(state.symbols);
        if (url.empty()) {
            attempt.failure = source.unusableReason();
            return attempt;
        }
        attempt.sent = true;
        const HttpAnswer answer = fetcher->get(url);
        if (!answer.delivered) {
            attempt.failure = "no answer (" + answer.failure + ")";
            return attempt;
        }
        if (answer.status != 200) {
            attempt.failure = "HTTP status " + std::to_string(answer.status);
            if (answer.status == 429 || answer.status == 503) {
                attempt.retryAfter = retryAfterSeconds(answer.retryAfter);
            }
            return attempt;
        }
        SourceReading reading = source.read(answer.body, state.symbols);
        if (!reading.formatProblem.empty()) {
            attempt.failure = "the answer's format changed: " + reading.formatProblem;
            return attempt;
        }
        attempt.succeeded = true;
        attempt.quotes = std::move(reading.quotes);
        return attempt;
    }

    std::chrono::seconds backoff(const SourceState& state, const Attempt& attempt) const
    {
        auto delay = settings.firstBackoff;
        for (int i = 1; i < state.consecutiveFailures && delay < settings.maxBackoff; ++i) {
            delay *= 2;
        }
        delay = std::min(delay, settings.maxBackoff);
        if (attempt.retryAfter) {
            delay = std::max(delay, std::min(*attempt.retryAfter, settings.maxBackoff));
        }
        return delay;
    }

    // Called with state.mutex held.
    void record(SourceState& state, Attempt attempt, Steady::time_point now) const
    {
        const QuoteSource& source = *state.source;
        state.requests += attempt.sent ? 1 : 0;
        if (attempt.succeeded) {
            for (auto& [symbol, quote] : attempt.quotes) {
                state.cache[symbol] = CachedQuote{quote, now};
            }
            if (!state.loggedProblem.empty()) {
                log("price source " + source.name() + " answers again");
            }
            state.consecutiveFailures = 0;
            state.failure.clear();
            state.loggedProblem.clear();
            state.lastSuccess = now;
            state.nextAttempt = now + source.settings().interval;
            return;
        }
        state.failures += attempt.sent ? 1 : 0;
        ++state.consecutiveFailures;
        state.failure = attempt.failure;
        if (attempt.failure != state.loggedProblem) {
            log("price source " + source.name() + ": " + attempt.failure);
            state.loggedProblem = attempt.failure;
        }
        // A source that cannot be asked at all is looked at again once per interval.
        state.nextAttempt = now + (attempt.sent ? backoff(state, attempt) : source.settings().interval);
    }

    void refreshIfDue(SourceState& state) const
    {
        std::unique_lock lock(state.mutex);
        if (!state.fetching && clock() >= state.nextAttempt) {
            state.fetching = true;
            lock.unlock();
            Attempt attempt;
            try {
                attempt = fetch(state);
            } catch (const std::exception& error) {
                attempt = Attempt{};
                attempt.failure = std::string("the answer could not be read: ") + error.what();
            }
            lock.lock();
            record(state, std::move(attempt), clock());
            state.fetching = false;
            state.answered.notify_all();
            return;
        }
        if (state.fetching && !state.lastSuccess) {
            state.answered.wait_for(lock, settings.firstAnswerWait, [&] { return !state.fetching; });
            return;
        }
        ++state.cacheHits;
    }

    // Called with state.mutex held.
    FeedQuote answer(SourceState& state, const FeedRoute& route, WallTime now) const
    {
        const QuoteSource& source = *state.source;
        FeedQuote result;
        result.fetchedAt = now;
        result.sourceName = source.displayName();
        const auto cached = state.cache.find(route.symbol);
        const auto served = source.settings().interval + settings.staleLimit;
        if (cached != state.cache.end() && clock() - cached->second.receivedAt <= served) {
            const SourceQuote& quote = cached->second.quote;
            result.price = quote.price * route.scale;
            if (quote.previousClose) {
                result.previousClose = *quote.previousClose * route.scale;
            }
            result.fetchedAt = quote.observedAt;
            result.sourceNote = state.failure.empty()
                                    ? source.note()
                                    : source.note() + " The source is not answering; this is the last price "
                                                      "received from it.";
            return result;
        }
        if (!state.failure.empty()) {
            result.sourceNote = "No price: the source is not answering.";
        } else if (state.lastSuccess) {
            result.sourceNote = "No price: the source does not quote " + route.symbol + ".";
        } else {
            result.sourceNote = "No price yet: the source has not answered.";
        }
        return result;
    }
};

LiveFeed::LiveFeed(std::vector<std::shared_ptr<const QuoteSource>> sources, FeedRoutes routes,
                   std::shared_ptr<HttpFetcher> fetcher, LiveFeedSettings settings, SteadyClock clock,
                   Logger log)
    : d(std::make_unique<Impl>())
{
    d->settings = settings;
    d->clock = clock ? std::move(clock) : SteadyClock([] { return Steady::now(); });
    d->log = log ? std::move(log) : Logger(&logToStandardError);
    d->fetcher = std::move(fetcher);
    if (!d->fetcher) {
        throw std::invalid_argument("a live feed needs an HTTP fetcher");
    }
    for (auto& source : sources) {
        auto state = std::make_unique<SourceState>();
        const std::string name = source->name();
        state->source = std::move(source);
        if (!d->sources.emplace(name, std::move(state)).second) {
            throw std::invalid_argument("price source configured twice: " + name);
        }
    }
    for (const auto& [id, route] : routes) {
        const auto found = d->sources.find(route.source);
        if (found == d->sources.end()) {
            throw std::invalid_argument("instrument " + id + " names an unknown price source " +
                                        route.source);
        }
        if (!found->second->source->isValidSymbol(route.symbol)) {
            throw std::invalid_argument("instrument " + id + ": " + route.source + " has no symbol like \"" +
                                        route.symbol + "\"");
        }
        if (!(route.scale > 0)) {
            throw std::invalid_argument("instrument " + id + ": the price scale must be positive");
        }
        std::vector<std::string>& symbols = found->second->symbols;
        if (std::find(symbols.begin(), symbols.end(), route.symbol) == symbols.end()) {
            symbols.push_back(route.symbol);
        }
    }
    for (auto& [name, state] : d->sources) {
        std::sort(state->symbols.begin(), state->symbols.end());
    }
    d->routes = std::move(routes);
}

LiveFeed::~LiveFeed() = default;

FeedQuote LiveFeed::quote(const std::string& instrumentID, WallTime now) const
{
    return quotes({instrumentID}, now).front();
}

std::vector<FeedQuote> LiveFeed::quotes(const std::vector<std::string>& instrumentIDs, WallTime now) const
{
    // Each source involved is brought up to date once for the whole selection.
    std::set<SourceState*> involved;
    for (const std::string& id : instrumentIDs) {
        if (const auto route = d->routes.find(id); route != d->routes.end()) {
            involved.insert(d->sources.at(route->second.source).get());
        }
    }
    for (SourceState* state : involved) {
        d->refreshIfDue(*state);
    }

    std::vector<FeedQuote> result;
    result.reserve(instrumentIDs.size());
    for (const std::string& id : instrumentIDs) {
        const auto route = d->routes.find(id);
        if (route == d->routes.end()) {
            FeedQuote unrouted;
            unrouted.fetchedAt = now;
            unrouted.sourceName = "Quayline";
            unrouted.sourceNote = "No price: no live source is configured for this instrument.";
            result.push_back(std::move(unrouted));
            continue;
        }
        SourceState& state = *d->sources.at(route->second.source);
        std::lock_guard lock(state.mutex);
        result.push_back(d->answer(state, route->second, now));
    }
    return result;
}

std::optional<int> LiveFeed::refreshSeconds(const std::vector<std::string>& instrumentIDs) const
{
    std::optional<int> shortest;
    for (const std::string& id : instrumentIDs) {
        const auto route = d->routes.find(id);
        if (route == d->routes.end()) {
            continue;
        }
        const auto interval =
            static_cast<int>(d->sources.at(route->second.source)->source->settings().interval.count());
        shortest = shortest ? std::min(*shortest, interval) : interval;
    }
    return shortest;
}

std::vector<LiveFeed::SourceHealth> LiveFeed::health() const
{
    std::vector<SourceHealth> result;
    const auto now = d->clock();
    for (const auto& [name, state] : d->sources) {
        std::lock_guard lock(state->mutex);
        SourceHealth health;
        health.name = name;
        health.requests = state->requests;
        health.failures = state->failures;
        health.cacheHits = state->cacheHits;
        health.failing = !state->failure.empty();
        if (state->lastSuccess) {
            health.sinceLastSuccess = std::chrono::floor<std::chrono::seconds>(now - *state->lastSuccess);
        }
        for (const auto& [symbol, cached] : state->cache) {
            if (!health.newestObservation || cached.quote.observedAt > *health.newestObservation) {
                health.newestObservation = cached.quote.observedAt;
            }
        }
        result.push_back(std::move(health));
    }
    return result;
}

} // namespace quayline::service
