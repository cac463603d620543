/*
 * Answers the service's four kinds of GET requests: bootstrap, symbol search, update check and
 * release file download. route() matches the path first and the method second, then dispatches;
 * bootstrap and search require a configured bearer token, while update and release files do not.
 * Bootstrap rate-limits per install or address, runs the hourly install expiry, settles the
 * install's selection in the store (with a separate per-address limit on new installs) and answers
 * the selection with its quotes. The public origin used for download links may be set later from
 * another thread, so it and the expiry timestamp are guarded by their own mutexes.
 */
#include "ServiceHandlers.h"

#include "JsonValue.h"
#include "RateLimiter.h"
#include "ReleaseFolder.h"
#include "RequestHeaders.h"
#include "SelectionStore.h"
#include "WireFormat.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace quayline::service {

namespace {

constexpr std::string_view kBootstrapPath = "/api/v1/app/bootstrap";
constexpr std::string_view kSearchPath = "/api/v1/app/symbol-search";
constexpr std::string_view kUpdatePath = "/api/v1/app/update";
constexpr std::string_view kReleasesPrefix = "/api/v1/app/releases/";

// Search text must be 2 to 64 code points after trimming, and at most 20 results are answered.
constexpr std::size_t kSearchResultLimit = 20;
constexpr std::size_t kMinSearchCharacters = 2;
constexpr std::size_t kMaxSearchCharacters = 64;
constexpr std::chrono::hours kExpiryInterval{1};

void logLine(const std::string& text)
{
    std::fprintf(stderr, "quayline-service: %s\n", text.c_str());
}

HttpResponse jsonResponse(int status, const JsonValue& body)
{
    HttpResponse response;
    response.status = status;
    // JSON answers are never cached because they carry per-install state and live quotes.
    response.setHeader("Cache-Control", "no-store");
    response.body = body.serialize();
    return response;
}

HttpResponse tooManyRequests(std::chrono::seconds retryAfter, const std::string& message)
{
    JsonValue body{JsonValue::Object{}};
    body.set("retryAfterSeconds", static_cast<std::int64_t>(retryAfter.count()));
    body.set("message", message);
    HttpResponse response = jsonResponse(429, body);
    // The same number of seconds goes into both the Retry-After header and the body.
    response.setHeader("Retry-After", std::to_string(retryAfter.count()));
    return response;
}

std::string_view trimWhitespace(std::string_view text)
{
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::size_t codePointCount(std::string_view text)
{
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx): "é" (C3 A9) counts as
    // one, so it alone is below the two-character minimum.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string contentTypeFor(std::string_view name)
{
    if (name.ends_with(".json")) {
        return "application/json";
    }
    if (name.ends_with(".sha256") || name.ends_with(".txt") || name.ends_with(".minisig") ||
        name.ends_with(".sig")) {
        return "text/plain";
    }
    return "application/octet-stream";
}

std::int64_t dayOf(WallTime time)
{
    // Days since the Unix epoch, floored; selections are stamped with it and the expiry cutoff is
    // computed in it.
    return std::chrono::floor<std::chrono::days>(time).time_since_epoch().count();
}

} // namespace

struct ServiceHandlers::Impl {
    Impl(ServiceOptions opts, std::shared_ptr<const QuoteFeed> quoteFeed, Catalogue instruments,
         WallClock wallClock, std::string origin)
        : options(std::move(opts))
        , feed(std::move(quoteFeed))
        , catalogue(std::move(instruments))
        , defaults(catalogue.defaultSelection())
        , clock(
              wallClock
                  ? std::move(wallClock)
                  : [] { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); })
        , store(options.databasePath)
        , limiter(options.rateLimitRequests, options.rateLimitWindow)
        , newInstalls(options.newInstallLimit, options.newInstallWindow)
        , releases(options.releasesFolder)
        , publicOrigin(std::move(origin))
    {
        // Checked after all members exist, so the store has already been opened when a missing
        // feed throws.
        if (!feed) {
            throw std::invalid_argument("a quote feed is required");
        }
        // Runs one expiry at start-up; lastExpiry is set to this start time, so the hourly run
        // comes an hour later.
        expireUnseenInstalls(clock());
    }

    HttpResponse route(const HttpRequest& req)
    {
        const std::string_view path = req.path;
        // Unknown paths, including the bare releases prefix, answer 404 before the method is
        // looked at, so 405 is only ever given for known paths.
        const bool known = path == kBootstrapPath || path == kSearchPath || path == kUpdatePath ||
                           (path.starts_with(kReleasesPrefix) && path.size() > kReleasesPrefix.size());
        if (!known) {
            return errorResponse(404, defaultMessageFor(404));
        }
        if (req.method != "GET" && req.method != "HEAD") {
            // The echoed method is cut to 32 bytes to keep the message short.
            HttpResponse response =
                errorResponse(405, "Method " + req.method.substr(0, 32) + " is not allowed here; use GET.");
            response.setHeader("Allow", "GET, HEAD");
            return response;
        }
        if (path == kBootstrapPath) {
            return bootstrap(req);
        }
        if (path == kSearchPath) {
            return search(req);
        }
        if (path == kUpdatePath) {
            return update(req);
        }
        return releaseFile(path.substr(kReleasesPrefix.size()));
    }

    std::optional<HttpResponse> refuseUnauthorised(const HttpRequest& req) const
    {
        const std::string authorization = req.header(RequestHeaders::kAuthorization);
        const auto token = RequestHeaders::bearerToken(authorization);
        if (!token) {
            return errorResponse(403, "Access denied: the request carries no API token.");
        }
        // Every configured token is compared, so the answer time does not tell which one nearly matched.
        bool known = false;
        for (const std::string& accepted : options.tokens) {
            // Calling secretEquals before the || keeps short-circuiting from skipping it once a
            // match is found; with no configured tokens every request is refused.
            known = RequestHeaders::secretEquals(*token, accepted) || known;
        }
        if (!known) {
            return errorResponse(403, "Access denied: the API token is not recognised.");
        }
        return std::nullopt;
    }

    HttpResponse bootstrap(const HttpRequest& req)
    {
        if (auto refused = refuseUnauthorised(req)) {
            return std::move(*refused);
        }

        const std::string sentId = req.header(RequestHeaders::kInstallId);
        if (!sentId.empty() && !RequestHeaders::isValidInstallId(sentId)) {
            return errorResponse(400, "The install identifier is malformed.");
        }

        std::optional<std::vector<std::string>> requested;
        if (req.hasHeader(RequestHeaders::kSelectedInstruments)) {
            // Repeated selection headers are refused rather than merged or picked from.
            if (req.headerCount(RequestHeaders::kSelectedInstruments) > 1) {
                return errorResponse(400, "The selected-instruments header may be sent once.");
            }
            RequestHeaders::SelectionParse parsed =
                RequestHeaders::parseSelection(req.header(RequestHeaders::kSelectedInstruments), catalogue);
            if (!parsed.accepted) {
                return errorResponse(400, parsed.message);
            }
            // When the header is absent, requested stays empty and the store decides between the
            // stored and the default selection.
            requested = std::move(parsed.ids);
        }

        // Requests without an install id are limited per client address, so that a flood of them cannot
        // register installs without bound.
        const std::string limitKey = sentId.empty() ? "address:" + req.remoteAddress : "install:" + sentId;
        // The rate limit comes after authorisation and validation, so refused requests do not use
        // up an install's allowance.
        if (const auto retryAfter = limiter.acquire(limitKey)) {
            return tooManyRequests(*retryAfter, "Too many requests for this install; try again later.");
        }

        const WallTime now = clock();
        expireUnseenInstallsEveryHour(now);

        // New installs are limited per address too, whether their ids are sent or assigned.
        std::optional<std::chrono::seconds> newInstallRetry;
        // The store is handed this callback; a refusal from the per-address new-install limiter is
        // kept in newInstallRetry for the 429 answer.
        const auto admitNewInstall = [&] {
            newInstallRetry = newInstalls.acquire(req.remoteAddress);
            return !newInstallRetry;
        };
        // A request without an id gets a fresh one, which is returned in the body so the client
        // can send it next time.
        const std::string installId = sentId.empty() ? RequestHeaders::newInstallId() : sentId;
        SelectionStore::Settlement settlement;
        try {
            settlement = store.settle(installId, requested, defaults, dayOf(now), admitNewInstall);
        } catch (const StorageError& error) {
            logLine("storage error while settling a selection: " + std::string(error.what()));
            return errorResponse(500, "The service could not read or store the selection. Try again later.");
        }
        if (settlement.refused) {
            // Reports the new-install limiter's delay, or one second when no delay was recorded.
            return tooManyRequests(newInstallRetry.value_or(std::chrono::seconds(1)),
                                   "Too many new installs from this address; try again later.");
        }

        const std::vector<FeedQuote> quotes = feed->quotes(settlement.selection, now);

        JsonValue ids{JsonValue::Array{}};
        JsonValue instruments{JsonValue::Array{}};
        JsonValue quoteList{JsonValue::Array{}};
        // Quotes are matched to the selection by position; ids missing from the catalogue are
        // skipped but still advance i, so later quotes stay aligned, and a shorter quote list
        // simply leaves the last instruments without quotes.
        for (std::size_t i = 0; i < settlement.selection.size(); ++i) {
            const Instrument* instrument = catalogue.find(settlement.selection[i]);
            if (!instrument) {
                continue;
            }
            ids.append(instrument->id);
            instruments.append(WireFormat::instrument(*instrument));
            if (i < quotes.size()) {
                quoteList.append(WireFormat::quote(*instrument, quotes[i]));
            }
        }

        JsonValue body{JsonValue::Object{}};
        body.set("nextClientRefreshSeconds", options.refreshSeconds);
        body.set("installId", installId);
        body.set("selectedInstrumentIds", std::move(ids));
        body.set("instruments", std::move(instruments));
        body.set("quotes", std::move(quoteList));
        return jsonResponse(200, body);
    }

    HttpResponse search(const HttpRequest& req) const
    {
        if (auto refused = refuseUnauthorised(req)) {
            return std::move(*refused);
        }
        const std::string raw = req.queryValue("q");
        // Trimming comes first: "  ab " becomes "ab", two code points, and passes.
        const std::string_view query = trimWhitespace(raw);
        const std::size_t length = codePointCount(query);
        if (length < kMinSearchCharacters) {
            return errorResponse(400, "Type at least two characters to search.");
        }
        if (length > kMaxSearchCharacters) {
            return errorResponse(400, "The search text is too long.");
        }
        JsonValue results{JsonValue::Array{}};
        for (const Instrument* instrument : catalogue.search(query, kSearchResultLimit)) {
            results.append(WireFormat::instrument(*instrument));
        }
        JsonValue body{JsonValue::Object{}};
        body.set("results", std::move(results));
        return jsonResponse(200, body);
    }

    HttpResponse update(const HttpRequest& req) const
    {
        const std::string platform = req.queryValue("platform");
        if (platform.empty()) {
            return errorResponse(400, "The platform parameter is missing.");
        }
        // Unknown platforms are refused before the folder is touched.
        if (!ReleaseFolder::isKnownPlatform(platform)) {
            return errorResponse(404, "There are no releases for this platform.");
        }
        const ReleaseFolder::Lookup lookup = releases.manifest(platform);
        if (lookup.status == ReleaseFolder::Status::NotPublished) {
            return errorResponse(404, "No release is published for " + platform + ".");
        }
        if (lookup.status == ReleaseFolder::Status::Invalid) {
            // The detailed problem, which names a server path, goes only to the log, and the
            // client sees a generic 500.
            logLine("release manifest refused: " + lookup.problem);
            return errorResponse(500, "The release information for " + platform + " is unreadable.");
        }
        const std::string base = origin() + std::string(kReleasesPrefix);
        JsonValue body{JsonValue::Object{}};
        body.set("latestVersion", lookup.manifest.latestVersion);
        body.set("latestBuild", lookup.manifest.latestBuild);
        body.set("downloadUrl", base + lookup.manifest.archive);
        body.set("checksumUrl", base + lookup.manifest.digest);
        if (lookup.manifest.archiveSize) {
            body.set("archiveSize", *lookup.manifest.archiveSize);
        }
        return jsonResponse(200, body);
    }

    HttpResponse releaseFile(std::string_view name) const
    {
        if (!ReleaseFolder::isPlainFileName(name)) {
            return errorResponse(400, "Release files are addressed by plain file names.");
        }
        std::optional<ReleaseFolder::OpenFile> file = releases.open(name);
        if (!file) {
            return errorResponse(404, "No such release file.");
        }
        HttpResponse response;
        response.contentType = contentTypeFor(name);
        // The body is the open file: the descriptor and size are handed to the response instead of
        // reading the file into memory.
        response.fileDescriptor = file->fd;
        response.fileSize = file->size;
        return response;
    }

    void expireUnseenInstalls(WallTime now)
    {
        // Zero days turns expiry off.
        if (options.installExpiryDays == 0) {
            return;
        }
        try {
            // Cutoff is today minus the expiry days: on day 20000 with 90 days, installs last seen
            // before day 19910 are removed.
            const std::size_t removed = store.expireUnseenBefore(dayOf(now) - options.installExpiryDays);
            if (removed > 0) {
                logLine("removed " + std::to_string(removed) + " installs unseen for " +
                        std::to_string(options.installExpiryDays) + " days");
            }
        } catch (const StorageError& error) {
            // Storage errors are logged, not thrown, so neither construction nor a bootstrap
            // request fails because expiry did.
            logLine("storage error while removing unseen installs: " + std::string(error.what()));
        }
    }

    void expireUnseenInstallsEveryHour(WallTime now)
    {
        {
            // Checking and stamping lastExpiry under the lock lets only one of several concurrent
            // callers run the expiry each hour; the removal itself runs outside the lock.
            std::lock_guard lock(expiryMutex);
            if (now - lastExpiry < kExpiryInterval) {
                return;
            }
            lastExpiry = now;
        }
        expireUnseenInstalls(now);
    }

    std::string origin() const
    {
        // A copy is returned under the lock because setPublicOrigin may replace the value while
        // requests are being served.
        std::lock_guard lock(originMutex);
        return publicOrigin;
    }

    ServiceOptions options;
    std::shared_ptr<const QuoteFeed> feed;
    Catalogue catalogue;
    std::vector<std::string> defaults;
    WallClock clock;
    SelectionStore store;
    RateLimiter limiter;
    RateLimiter newInstalls;
    ReleaseFolder releases;
    mutable std::mutex originMutex;
    std::string publicOrigin;
    std::mutex expiryMutex;
    // Uses clock, which is declared earlier and so is already set when this initialiser runs.
    WallTime lastExpiry = clock();
};

ServiceHandlers::ServiceHandlers(ServiceOptions options, std::shared_ptr<const QuoteFeed> feed,
                                 Catalogue catalogue, WallClock clock, std::string publicOrigin)
    : d(std::make_unique<Impl>(std::move(options), std::move(feed), std::move(catalogue), std::move(clock),
                               std::move(publicOrigin)))
{
}

ServiceHandlers::~ServiceHandlers() = default;

HttpResponse ServiceHandlers::handle(const HttpRequest& request)
{
    return d->route(request);
}

void ServiceHandlers::setPublicOrigin(std::string origin)
{
    // Takes the same lock origin() reads under, so a request never sees a half-written origin.
    std::lock_guard lock(d->originMutex);
    d->publicOrigin = std::move(origin);
}

} // namespace quayline::service
