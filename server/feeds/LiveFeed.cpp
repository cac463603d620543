/*
 * Serves quotes from live upstream sources through a per-source cache that background threads keep
 * fresh. Each source has a SourceState that fetches all of its routed symbols as one batch
 * whenever it is due. The result is recorded under the state's mutex: plausible prices go into the
 * cache, and failures lead to a backed-off next attempt. quote() and quotes() only read that
 * cache, scaling each price by its route, and never wait for an upstream. The constructor checks
 * the routes, adopt() carries state over from a previous feed, start() launches one thread per
 * source, and stop() (also run by the destructor) wakes and cancels those threads and joins them.
 */
#include "feeds/LiveFeed.h"

#include "base/Log.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace quayline::server {

namespace {

using Steady = std::chrono::steady_clock;

// receivedAt is steady-clock time, used only for the staleness limit in answer(); the quote keeps
// the source's own observation time.
struct CachedQuote {
    SourceQuote quote;
    Steady::time_point receivedAt;
};

// Fetching state and cache of one source. Guarded by mutex; the request itself runs unlocked.
struct SourceState {
    std::shared_ptr<const QuoteSource> source;
    // Sorted once construction ends, so the batch is stable and adopt() can compare lists.
    std::vector<std::string> symbols; // every routed symbol, fetched as one batch
    // plausibleValue() checks a value against each of these.
    std::vector<double> scales;       // every scale a route applies to one of the symbols

    std::mutex mutex;
    std::condition_variable wake; // the refresh thread waits on it for the due time or the stop
    std::thread refresher;
    // Set while a request runs unlocked, so each source has at most one request in flight.
    bool fetching = false;
    // The default time point makes a new source due at once.
    Steady::time_point nextAttempt{}; // no request before this
    int consecutiveFailures = 0;
    std::string failure;       // why the latest attempt failed; empty after a success
    std::string loggedProblem; // the failure last written to the log
    // Keyed by upstream symbol; an entry is replaced only by a plausible newer quote.
    std::map<std::string, CachedQuote, std::less<>> cache;
    std::optional<Steady::time_point> lastSuccess;
    std::uint64_t requests = 0;
    std::uint64_t failures = 0;
    std::uint64_t cacheHits = 0;
    std::set<std::string, std::less<>> refusedValues; // "symbol field" logged as implausible
};

// sent is false when no request went out, either because the source gave no URL or because fetch
// threw; such attempts are not counted and are retried after one interval rather than a backoff.
struct Attempt {
    bool sent = false;
    bool succeeded = false;
    std::string failure;
    std::optional<std::chrono::seconds> retryAfter;
    std::map<std::string, SourceQuote, std::less<>> quotes;
};

// Only the delta-seconds form is read; the date form, an empty header or a negative number gives
// nullopt. "120" gives 120 s, and anything above a day is cut to 86400.
std::optional<std::chrono::seconds> retryAfterSeconds(const std::string& header)
{
    long long seconds = 0;
    const auto [end, ec] = std::from_chars(header.data(), header.data() + header.size(), seconds);
    if (header.empty() || ec != std::errc() || end != header.data() + header.size() || seconds < 0) {
        return std::nullopt;
    }
    return std::chrono::seconds(std::min<long long>(seconds, 86400));
}

} // namespace

// The sources map is filled only in the constructor, so other threads look it up without a lock;
// everything inside a SourceState is guarded by that state's mutex.
struct LiveFeed::Impl {
    LiveFeedSettings settings;
    SteadyClock clock;
    Logger log;
    std::shared_ptr<HttpFetcher> fetcher;
    FeedRoutes routes;
    std::map<std::string, std::unique_ptr<SourceState>, std::less<>> sources;
    Cancellation cancel;
    std::atomic<bool> stopping{false};
    bool started = false;

    // Runs without the state's lock. Only a 200 answer is parsed, and a Retry-After hint is kept
    // only for 429 and 503.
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
        const HttpAnswer answer = fetcher->get(url, cancel);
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

    // firstBackoff doubles once for each consecutive failure after the first and is capped at
    // maxBackoff. With 10 s, a 300 s cap and a third failure this gives 10, 20, then 40 s. A
    // Retry-After can lengthen the delay up to the cap but never shorten it.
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
            // Symbols missing from the answer, or refused as implausible, keep their earlier cache
            // entry until answer()'s age limit hides it.
            for (auto& [symbol, quote] : attempt.quotes) {
                if (plausible(state, symbol, quote)) {
                    state.cache[symbol] = CachedQuote{quote, now};
                }
            }
            // Recovery is logged only when a problem had been logged.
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
        // consecutiveFailures is raised before backoff() reads it, so the first failure waits
        // exactly firstBackoff.
        state.failures += attempt.sent ? 1 : 0;
        ++state.consecutiveFailures;
        state.failure = attempt.failure;
        // A failure is logged only when its text differs from the last one logged, so a repeated
        // error appears once.
        if (attempt.failure != state.loggedProblem) {
            log("price source " + source.name() + ": " + attempt.failure);
            state.loggedProblem = attempt.failure;
        }
        // A source that cannot be asked at all is looked at again once per interval.
        state.nextAttempt = now + (attempt.sent ? backoff(state, attempt) : source.settings().interval);
    }

    // Whether a value may be served, as the source states it and scaled by every route that uses it.
    // Logs a refused value once per symbol and field until it is plausible again.
    bool plausibleValue(SourceState& state, const std::string& symbol, const std::string& field,
                        double value) const
    {
        // The value must pass both as stated and after every route scale. With scales 1 and 0.001,
        // both value and value*0.001 must be plausible prices.
        const bool plausible = isPlausiblePrice(value) &&
                               std::all_of(state.scales.begin(), state.scales.end(),
                                           [&](double scale) { return isPlausiblePrice(value * scale); });
        // The key is dropped once the value is plausible again, so a later refusal is logged anew.
        const std::string key = symbol + " " + field;
        if (plausible) {
            state.refusedValues.erase(key);
        } else if (state.refusedValues.insert(key).second) {
            char text[32];
            std::snprintf(text, sizeof text, "%.6g", value);
            log("price source " + state.source->name() + ": " + field + " of " + symbol + " is " + text +
                ", not a plausible price; refused");
        }
        return plausible;
    }

    // Called with state.mutex held. An implausible price refuses the quote (its symbol keeps the last
    // good one); an implausible previous close is dropped alone.
    bool plausible(SourceState& state, const std::string& symbol, SourceQuote& quote) const
    {
        // A refused price leaves the cache untouched for this symbol.
        if (!plausibleValue(state, symbol, state.source->priceField(), quote.price)) {
            return false;
        }
        if (quote.previousClose &&
            !plausibleValue(state, symbol, state.source->previousCloseField(), *quote.previousClose)) {
            quote.previousClose.reset();
        }
        return true;
    }

    // Fetches one source unless another thread is fetching it already.
    void refresh(SourceState& state)
    {
        {
            // A second caller returns at once instead of waiting for the running request.
            std::lock_guard lock(state.mutex);
            if (state.fetching || stopping) {
                return;
            }
            state.fetching = true;
        }
        Attempt attempt;
        // An exception from the source's parsing becomes an ordinary failure, so the refresh
        // thread keeps running.
        try {
            attempt = fetch(state);
        } catch (const std::exception& error) {
            attempt = Attempt{};
            attempt.failure = std::string("the answer could not be read: ") + error.what();
        }
        std::lock_guard lock(state.mutex);
        state.fetching = false;
        // A transfer ended by stop() records nothing, so the cache, failure text and timings stay
        // as they were.
        if (!cancel.requested()) {
            record(state, std::move(attempt), clock());
        }
        // Releases a refresh thread that waits while refreshDue() fetches on another thread.
        state.wake.notify_all();
    }

    // The refresh thread of one source: fetches whenever the source is due, until stopped.
    void refreshLoop(SourceState& state)
    {
        // The lock is held except during refresh(), and each wake-up re-reads the clock and the
        // state, so spurious wake-ups are harmless.
        std::unique_lock lock(state.mutex);
        while (!stopping) {
            const auto now = clock();
            if (state.fetching) {
                state.wake.wait(lock); // refreshDue() on another thread; it wakes us when done
            } else if (now >= state.nextAttempt) {
                lock.unlock();
                refresh(state);
                lock.lock();
            } else {
                // Ends at the due time, or earlier when stop() or refresh() notifies.
                state.wake.wait_for(lock, state.nextAttempt - now);
            }
        }
    }

    // Called with state.mutex held. The cached price is plausible after scaling (checked when received).
    FeedQuote answer(SourceState& state, const FeedRoute& route, WallTime now) const
    {
        // A cached quote is served for the source interval plus the stale limit after receipt; at
        // 60 s and 3600 s it shows until 3660 s have passed. Otherwise the note says whether the
        // source is failing, has answered without this symbol, or has never answered.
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
            // The price is still served while the source fails, but the note says it is the last
            // one received.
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

// Throws std::invalid_argument for a missing fetcher, a source name given twice, or a route with
// an unknown source, a symbol the source rejects, or a scale that is not positive. Instruments
// sharing a symbol share one fetch.
LiveFeed::LiveFeed(std::vector<std::shared_ptr<const QuoteSource>> sources, FeedRoutes routes,
                   std::shared_ptr<HttpFetcher> fetcher, LiveFeedSettings settings, SteadyClock clock,
                   Logger log)
    : d(std::make_unique<Impl>())
{
    d->settings = settings;
    // An empty clock or logger falls back to the steady clock and the service log.
    d->clock = clock ? std::move(clock) : SteadyClock([] { return Steady::now(); });
    d->log = log ? std::move(log) : Logger([](const std::string& line) { logLine(line); });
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
        // Written as !(scale > 0) so that NaN is refused as well.
        if (!(route.scale > 0)) {
            throw std::invalid_argument("instrument " + id + ": the price scale must be positive");
        }
        std::vector<std::string>& symbols = found->second->symbols;
        if (std::find(symbols.begin(), symbols.end(), route.symbol) == symbols.end()) {
            symbols.push_back(route.symbol);
        }
        std::vector<double>& scales = found->second->scales;
        if (std::find(scales.begin(), scales.end(), route.scale) == scales.end()) {
            scales.push_back(route.scale);
        }
    }
    for (auto& [name, state] : d->sources) {
        std::sort(state->symbols.begin(), state->symbols.end());
    }
    d->routes = std::move(routes);
}

LiveFeed::~LiveFeed()
{
    stop();
}

// Carries cache, counters and failure state over per source name, but only when the base URL and
// key are unchanged. A reload therefore keeps its prices and does not log known problems again.
// previous must be a different feed, since scoped_lock takes both mutexes.
void LiveFeed::adopt(const LiveFeed& previous)
{
    for (auto& [name, state] : d->sources) {
        const auto found = previous.d->sources.find(name);
        if (found == previous.d->sources.end()) {
            continue;
        }
        SourceState& old = *found->second;
        const SourceSettings& now = state->source->settings();
        const SourceSettings& before = old.source->settings();
        if (now.baseURL != before.baseURL || now.apiKey != before.apiKey) {
            continue;
        }
        std::scoped_lock lock(state->mutex, old.mutex);
        state->cache = old.cache;
        state->lastSuccess = old.lastSuccess;
        state->consecutiveFailures = old.consecutiveFailures;
        state->failure = old.failure;
        state->loggedProblem = old.loggedProblem;
        state->refusedValues = old.refusedValues;
        state->requests = old.requests;
        state->failures = old.failures;
        state->cacheHits = old.cacheHits;
        // The same batch is due when it would have been, at the new interval; a changed list of symbols
        // is fetched at once.
        if (state->symbols != old.symbols) {
            // With the old interval 60 s, the new one 30 s and the last success at t, the healthy
            // case is due at t+30; a failing source keeps its backoff time.
            state->nextAttempt = {};
        } else if (old.failure.empty() && old.lastSuccess) {
            state->nextAttempt = *old.lastSuccess + now.interval;
        } else {
            state->nextAttempt = old.nextAttempt;
        }
    }
}

// Runs once. The threads hold raw Impl and SourceState pointers, which stay valid because stop()
// joins them before the destructor frees d.
void LiveFeed::start()
{
    if (d->started) {
        return;
    }
    d->started = true;
    for (auto& [name, state] : d->sources) {
        state->refresher =
            std::thread([impl = d.get(), source = state.get()] { impl->refreshLoop(*source); });
    }
}

// Fetches each due source on the caller's thread, checking the time under the lock and fetching
// without it. It works with or without start().
void LiveFeed::refreshDue()
{
    for (auto& [name, state] : d->sources) {
        bool due = false;
        {
            std::lock_guard lock(state->mutex);
            due = d->clock() >= state->nextAttempt;
        }
        if (due) {
            d->refresh(*state);
        }
    }
}

// stopping is never cleared, so a stopped feed does not fetch again. A second call finds nothing
// joinable.
void LiveFeed::stop()
{
    d->stopping = true;
    for (auto& [name, state] : d->sources) {
        // Under the mutex, so that a refresh thread between its check and its wait cannot miss it.
        std::lock_guard lock(state->mutex);
        state->wake.notify_all();
    }
    // Ends transfers in flight, so the joins do not wait for an upstream timeout.
    d->cancel.cancel();
    for (auto& [name, state] : d->sources) {
        if (state->refresher.joinable()) {
            state->refresher.join();
        }
    }
}

// A single-element quotes() call, whose result always has exactly one entry.
FeedQuote LiveFeed::quote(const std::string& instrumentID, WallTime now) const
{
    return quotes({instrumentID}, now).front();
}

std::vector<FeedQuote> LiveFeed::quotes(const std::vector<std::string>& instrumentIDs, WallTime now) const
{
    // Only what the feed holds: no request waits for an upstream.
    std::set<SourceState*> involved;
    for (const std::string& id : instrumentIDs) {
        if (const auto route = d->routes.find(id); route != d->routes.end()) {
            // at() cannot throw, since the constructor checked each route's source.
            involved.insert(d->sources.at(route->second.source).get());
        }
    }
    for (SourceState* state : involved) {
        std::lock_guard lock(state->mutex);
        // Each call counts one hit per source involved, and only once that source has answered.
        state->cacheHits += state->lastSuccess ? 1 : 0;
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
        // Sources are locked one at a time, so one call's quotes may straddle a refresh.
        std::lock_guard lock(state.mutex);
        result.push_back(d->answer(state, route->second, now));
    }
    return result;
}

// Gives the shortest interval among routed ids (60 s and 300 s give 60) and nullopt when none is
// routed.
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

std::vector<SourceHealth> LiveFeed::health() const
{
    std::vector<SourceHealth> result;
    // One clock reading serves every source, so the ages are comparable.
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
        // The newest observation across the source's cached quotes, whether or not they are still
        // served.
        for (const auto& [symbol, cached] : state->cache) {
            if (!health.newestObservation || cached.quote.observedAt > *health.newestObservation) {
                health.newestObservation = cached.quote.observedAt;
            }
        }
        result.push_back(std::move(health));
    }
    return result;
}

} // namespace quayline::server
