#include "ServiceHandlers.h"

#include "InstallStore.h"
#include "Json.h"
#include "LiveFeed.h"
#include "RateLimiter.h"
#include "ReleaseFolder.h"
#include "RequestHeaders.h"
#include "ServiceMetrics.h"
#include "WireFormat.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>

namespace quayline::service {

namespace {

constexpr std::string_view kBootstrapPath = "/api/v1/app/bootstrap";
constexpr std::string_view kSearchPath = "/api/v1/app/symbol-search";
constexpr std::string_view kUpdatePath = "/api/v1/app/update";
constexpr std::string_view kReleasesPrefix = "/api/v1/app/releases/";
constexpr std::string_view kHealthPath = "/healthz";
constexpr std::string_view kMetricsPath = "/metrics";

constexpr std::size_t kSearchResultLimit = 20;
constexpr std::size_t kMinSearchCharacters = 2;
constexpr std::size_t kMaxSearchCharacters = 64;
constexpr std::chrono::hours kExpiryInterval{1};

void logLine(const std::string& text)
{
    std::fprintf(stderr, "quayline-service: %s\n", text.c_str());
}

HttpResponse jsonResponse(int status, std::string body)
{
    HttpResponse response;
    response.status = status;
    response.setHeader("Cache-Control", "no-store");
    response.body = std::move(body);
    return response;
}

HttpResponse jsonResponse(int status, const Json& body)
{
    return jsonResponse(status, JsonText::write(body));
}

HttpResponse tooManyRequests(std::chrono::seconds retryAfter, const std::string& message)
{
    Json body = Json::object();
    body["retryAfterSeconds"] = static_cast<std::int64_t>(retryAfter.count());
    body["message"] = message;
    HttpResponse response = jsonResponse(429, body);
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
    return std::chrono::floor<std::chrono::days>(time).time_since_epoch().count();
}

// The selection part of recent bootstrap answers (WireFormat::bootstrapSelection), used again while the
// feed still gives the quotes it was written from: installs that share a selection within one price tick
// share its text, and the answer stays what writing it afresh would give. Holds a bounded number of
// selections; the one used longest ago makes way.
class SelectionAnswers {
public:
    static constexpr std::size_t kCapacity = 32;

    std::shared_ptr<const std::string> find(const std::vector<std::string>& selection,
                                            const std::vector<FeedQuote>& quotes)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_entries.find(selection);
        if (found == m_entries.end() || found->second.quotes != quotes) {
            return nullptr;
        }
        found->second.lastUse = ++m_uses;
        return found->second.text;
    }

    void keep(const std::vector<std::string>& selection, std::vector<FeedQuote> quotes,
              std::shared_ptr<const std::string> text)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_entries.find(selection);
        if (found == m_entries.end()) {
            if (m_entries.size() >= kCapacity) {
                m_entries.erase(
                    std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
                        return a.second.lastUse < b.second.lastUse;
                    }));
            }
            found = m_entries.emplace(selection, Entry{}).first;
        }
        found->second = Entry{std::move(quotes), std::move(text), ++m_uses};
    }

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

} // namespace

// What a reload replaces: the options that take effect per request, the feed and the catalogue.
struct Configuration {
    Configuration(ServiceOptions opts, std::shared_ptr<const QuoteFeed> quoteFeed, Catalogue instruments)
        : options(std::move(opts))
        , feed(std::move(quoteFeed))
        , catalogue(std::move(instruments))
        , defaults(catalogue.defaultSelection())
        , catalogueText(catalogue)
    {
    }
    ServiceOptions options;
    std::shared_ptr<const QuoteFeed> feed;
    Catalogue catalogue;
    std::vector<std::string> defaults;
    WireFormat::CatalogueText catalogueText;
    mutable SelectionAnswers answers; // written from this feed and catalogue only
};

struct ServiceHandlers::Impl {
    Impl(ServiceOptions opts, std::shared_ptr<const QuoteFeed> quoteFeed, Catalogue instruments,
         WallClock wallClock, std::string origin)
        : options(std::move(opts))
        , config(std::make_shared<const Configuration>(options, std::move(quoteFeed), std::move(instruments)))
        , clock(
              wallClock
                  ? std::move(wallClock)
                  : [] { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); })
        , store(openInstallStore(options.databasePath.string()))
        , limiter(options.rateLimitRequests, options.rateLimitWindow)
        , newInstalls(options.newInstallLimit, options.newInstallWindow)
        , releases(options.releasesFolder)
        , publicOrigin(std::move(origin))
    {
        if (!config->feed) {
            throw std::invalid_argument("a quote feed is required");
        }
        expireUnseenInstalls(clock());
    }

    HttpResponse route(const HttpRequest& req)
    {
        const std::string_view path = req.path;
        if ((path == kHealthPath || path == kMetricsPath) && (req.method == "GET" || req.method == "HEAD")) {
            return path == kHealthPath ? health() : metricsText();
        }
        const bool known = path == kBootstrapPath || path == kSearchPath || path == kUpdatePath ||
                           (path.starts_with(kReleasesPrefix) && path.size() > kReleasesPrefix.size());
        if (!known) {
            return errorResponse(404, defaultMessageFor(404));
        }
        if (req.method != "GET" && req.method != "HEAD") {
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
        if (req.headerCount(RequestHeaders::kAuthorization) > 1 ||
            (!token && RequestHeaders::isBearerScheme(authorization))) {
            return errorResponse(400, "The Authorization header is malformed; send \"Bearer\", one space and "
                                      "the token.");
        }
        if (!token) {
            return errorResponse(403, "Access denied: the request carries no API token.");
        }
        // Every configured token is compared, so the answer time does not tell which one nearly matched.
        bool known = false;
        for (const std::string& accepted : current()->options.tokens) {
            known = RequestHeaders::secretEquals(*token, accepted) || known;
        }
        if (!known) {
            return errorResponse(403, "Access denied: the API token is not recognised.");
        }
        return std::nullopt;
    }

    HttpResponse bootstrap(const HttpRequest& req)
    {
        const std::shared_ptr<const Configuration> live = current();
        const Catalogue& catalogue = live->catalogue;
        if (auto refused = refuseUnauthorised(req)) {
            return std::move(*refused);
        }

        const std::string sentID = req.header(RequestHeaders::kInstallID);
        if (!sentID.empty() && !RequestHeaders::isValidInstallID(sentID)) {
            return errorResponse(400, "The install identifier is malformed.");
        }

        std::optional<std::vector<std::string>> requested;
        if (req.hasHeader(RequestHeaders::kSelectedInstruments)) {
            if (req.headerCount(RequestHeaders::kSelectedInstruments) > 1) {
                return errorResponse(400, "The selected-instruments header may be sent once.");
            }
            RequestHeaders::SelectionParse parsed =
                RequestHeaders::parseSelection(req.header(RequestHeaders::kSelectedInstruments), catalogue);
            if (!parsed.accepted) {
                return errorResponse(400, parsed.message);
            }
            requested = std::move(parsed.ids);
        }

        // Requests without an install id are limited per client address, so that a flood of them cannot
        // register installs without bound.
        const std::string limitKey = sentID.empty() ? "address:" + req.remoteAddress : "install:" + sentID;
        if (const auto retryAfter = limiter.acquire(limitKey)) {
            return tooManyRequests(*retryAfter, "Too many requests for this install; try again later.");
        }

        const WallTime now = clock();
        expireUnseenInstallsEveryHour(now);

        // New installs are limited per address too, whether their ids are sent or assigned.
        std::optional<std::chrono::seconds> newInstallRetry;
        const auto admitNewInstall = [&] {
            newInstallRetry = newInstalls.acquire(req.remoteAddress);
            return !newInstallRetry;
        };
        const std::string installID = sentID.empty() ? RequestHeaders::newInstallID() : sentID;
        InstallStore::Settlement settlement;
        try {
            settlement = store->settle(installID, requested, live->defaults, dayOf(now), admitNewInstall);
        } catch (const StorageError& error) {
            logLine("storage error while settling a selection: " + std::string(error.what()));
            return errorResponse(500, "The service could not read or store the selection. Try again later.");
        }
        if (settlement.newInstall && !settlement.refused) {
            metrics.recordNewInstall();
        }
        if (settlement.refused) {
            return tooManyRequests(newInstallRetry.value_or(std::chrono::seconds(1)),
                                   "Too many new installs from this address; try again later.");
        }

        std::vector<FeedQuote> quotes = live->feed->quotes(settlement.selection, now);
        std::shared_ptr<const std::string> shared = live->answers.find(settlement.selection, quotes);
        if (!shared) {
            shared = std::make_shared<const std::string>(
                WireFormat::bootstrapSelection(catalogue, live->catalogueText, settlement.selection, quotes));
            live->answers.keep(settlement.selection, std::move(quotes), shared);
        }

        const int refreshSeconds =
            live->feed->refreshSeconds(settlement.selection).value_or(live->options.refreshSeconds);
        std::string answer = WireFormat::bootstrapHead(refreshSeconds, installID);
        answer.reserve(answer.size() + shared->size());
        answer += *shared;
        return jsonResponse(200, std::move(answer));
    }

    HttpResponse search(const HttpRequest& req) const
    {
        if (auto refused = refuseUnauthorised(req)) {
            return std::move(*refused);
        }
        const std::string raw = req.queryValue("q");
        const std::string_view query = trimWhitespace(raw);
        const std::size_t length = codePointCount(query);
        if (length < kMinSearchCharacters) {
            return errorResponse(400, "Type at least two characters to search.");
        }
        if (length > kMaxSearchCharacters) {
            return errorResponse(400, "The search text is too long.");
        }
        const std::shared_ptr<const Configuration> live = current();
        return jsonResponse(200,
                            WireFormat::searchResults(live->catalogue, live->catalogueText,
                                                      live->catalogue.search(query, kSearchResultLimit)));
    }

    HttpResponse update(const HttpRequest& req) const
    {
        const std::string platform = req.queryValue("platform");
        if (platform.empty()) {
            return errorResponse(400, "The platform parameter is missing.");
        }
        if (!ReleaseFolder::isKnownPlatform(platform)) {
            return errorResponse(404, "There are no releases for this platform.");
        }
        const ReleaseFolder::Lookup lookup = releases.manifest(platform);
        if (lookup.status == ReleaseFolder::Status::NotPublished) {
            return errorResponse(404, "No release is published for " + platform + ".");
        }
        if (lookup.status == ReleaseFolder::Status::Invalid) {
            logLine("release manifest refused: " + lookup.problem);
            return errorResponse(500, "The release information for " + platform + " is unreadable.");
        }
        const std::string base = origin() + std::string(kReleasesPrefix);
        Json body = Json::object();
        body["latestVersion"] = lookup.manifest.latestVersion;
        body["latestBuild"] = lookup.manifest.latestBuild;
        body["downloadUrl"] = base + lookup.manifest.archive;
        body["checksumUrl"] = base + lookup.manifest.digest;
        if (lookup.manifest.archiveSize) {
            body["archiveSize"] = *lookup.manifest.archiveSize;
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
        response.fileDescriptor = file->fd;
        response.fileSize = file->size;
        return response;
    }

    void expireUnseenInstalls(WallTime now)
    {
        const int expiryDays = current()->options.installExpiryDays;
        if (expiryDays == 0) {
            return;
        }
        try {
            const std::size_t removed = store->expireUnseenBefore(dayOf(now) - expiryDays);
            if (removed > 0) {
                logLine("removed " + std::to_string(removed) + " installs unseen for " +
                        std::to_string(expiryDays) + " days");
            }
        } catch (const StorageError& error) {
            logLine("storage error while removing unseen installs: " + std::string(error.what()));
        }
    }

    void expireUnseenInstallsEveryHour(WallTime now)
    {
        {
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
        std::lock_guard lock(originMutex);
        return publicOrigin;
    }

    // The fixed path a request is counted under, so that the metrics have a bounded number of series.
    static std::string routeLabel(std::string_view path)
    {
        for (const std::string_view known :
             {kBootstrapPath, kSearchPath, kUpdatePath, kHealthPath, kMetricsPath}) {
            if (path == known) {
                return std::string(known);
            }
        }
        return path.starts_with(kReleasesPrefix) ? std::string(kReleasesPrefix) : std::string("other");
    }

    std::vector<LiveFeed::SourceHealth> sourceHealth() const
    {
        const auto live = std::dynamic_pointer_cast<const LiveFeed>(current()->feed);
        return live ? live->health() : std::vector<LiveFeed::SourceHealth>{};
    }

    // GET /healthz: 200 while the store answers (503 otherwise), with the age of every live source.
    HttpResponse health()
    {
        Json storeState = Json::object();
        storeState["backend"] = store->backend();
        bool reachable = true;
        try {
            store->ping();
        } catch (const StorageError& error) {
            reachable = false;
            logLine("health check: the store is unreachable: " + std::string(error.what()));
        }
        storeState["reachable"] = reachable;
        bool sourcesFailing = false;
        Json sources = Json::array();
        for (const LiveFeed::SourceHealth& source : sourceHealth()) {
            Json entry = Json::object();
            entry["name"] = source.name;
            entry["failing"] = source.failing;
            entry["secondsSinceSuccess"] =
                source.sinceLastSuccess ? Json(static_cast<std::int64_t>(source.sinceLastSuccess->count()))
                                        : Json(nullptr);
            entry["newestPriceAt"] = source.newestObservation
                                         ? Json(WireFormat::isoTimestamp(*source.newestObservation))
                                         : Json(nullptr);
            sourcesFailing = sourcesFailing || source.failing;
            sources.push_back(std::move(entry));
        }
        Json body = Json::object();
        body["status"] = !reachable ? "failing" : (sourcesFailing ? "degraded" : "ok");
        body["store"] = std::move(storeState);
        body["sources"] = std::move(sources);
        return jsonResponse(reachable ? 200 : 503, body);
    }

    // GET /metrics in the Prometheus text format.
    HttpResponse metricsText()
    {
        ServiceMetrics::Snapshot snapshot;
        for (const LiveFeed::SourceHealth& source : sourceHealth()) {
            snapshot.sources.push_back(
                {source.name, source.requests, source.failures, source.cacheHits,
                 source.sinceLastSuccess ? static_cast<double>(source.sinceLastSuccess->count()) : -1.0});
        }
        try {
            snapshot.installs = static_cast<double>(store->installCount());
        } catch (const StorageError&) {
            snapshot.installs = -1;
        }
        HttpResponse response;
        response.status = 200;
        response.contentType = "text/plain; version=0.0.4; charset=utf-8";
        response.setHeader("Cache-Control", "no-store");
        response.body = metrics.render(snapshot);
        return response;
    }

    std::shared_ptr<const Configuration> current() const
    {
        std::lock_guard lock(configMutex);
        return config;
    }

    ServiceOptions options; // as started: the store, limits and releases folder keep these
    mutable std::mutex configMutex;
    std::shared_ptr<const Configuration> config; // what a reload replaces
    WallClock clock;
    std::unique_ptr<InstallStore> store;
    ServiceMetrics metrics;
    RateLimiter limiter;
    RateLimiter newInstalls;
    ReleaseFolder releases;
    mutable std::mutex originMutex;
    std::string publicOrigin;
    std::mutex expiryMutex;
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
    const auto started = std::chrono::steady_clock::now();
    HttpResponse response = d->route(request);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const std::string route = Impl::routeLabel(request.path);
    d->metrics.recordRequest(route, response.status, elapsed);
    if (d->current()->options.accessLog) {
        // One JSON object per line; the path without its query (search text stays out of the log).
        Json line = Json::object();
        line["event"] = "access";
        line["time"] = WireFormat::isoTimestamp(d->clock());
        line["remote"] = request.remoteAddress;
        line["method"] = request.method.substr(0, 16);
        line["route"] = route;
        line["status"] = response.status;
        line["ms"] = std::chrono::duration<double, std::milli>(elapsed).count();
        logLine(JsonText::write(line));
    }
    return response;
}

void ServiceHandlers::reload(ServiceOptions options, std::shared_ptr<const QuoteFeed> feed,
                             Catalogue catalogue)
{
    if (!feed) {
        throw std::invalid_argument("a quote feed is required");
    }
    auto replacement =
        std::make_shared<const Configuration>(std::move(options), std::move(feed), std::move(catalogue));
    std::lock_guard lock(d->configMutex);
    d->config = std::move(replacement);
}

void ServiceHandlers::setPublicOrigin(std::string origin)
{
    std::lock_guard lock(d->originMutex);
    d->publicOrigin = std::move(origin);
}

} // namespace quayline::service
