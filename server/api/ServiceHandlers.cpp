/*
 * Routes each service request to its endpoint and wraps it with timing, metrics and an optional
 * access log. The configuration sits behind a mutex and reload() replaces it whole; route() takes
 * one snapshot of it and passes that down, so a request keeps the options it began with. The
 * public origin has its own mutex, and Impl builds the store and the endpoints once.
 */
#include "api/ServiceHandlers.h"

#include "api/Auth.h"
#include "api/BootstrapEndpoint.h"
#include "api/Configuration.h"
#include "api/SearchEndpoint.h"
#include "api/UpdateEndpoint.h"
#include "ops/AccessLog.h"
#include "ops/Health.h"
#include "ops/ServiceMetrics.h"
#include "protocol/Protocol.h"
#include "store/InstallStore.h"

#include <mutex>
#include <stdexcept>

namespace quayline::server {

namespace {

namespace path = protocol::path;

// HEAD is accepted wherever GET is.
bool isGet(const HttpRequest& request)
{
    return request.method == "GET" || request.method == "HEAD";
}

// The fixed path a request is counted under, so that the metrics have a bounded number of series.
std::string routeLabel(std::string_view requested)
{
    // A release file path is counted under the releases prefix itself and an unknown path under
    // "other", so paths chosen by clients never add series.
    for (const std::string_view known :
         {path::kBootstrap, path::kSymbolSearch, path::kUpdate, path::kHealth, path::kMetrics}) {
        if (requested == known) {
            return std::string(known);
        }
    }
    return requested.starts_with(path::kReleasesPrefix) ? std::string(path::kReleasesPrefix)
                                                        : std::string("other");
}

WallTime systemClock()
{
    // Floored to whole seconds to match WallTime.
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

} // namespace

struct ServiceHandlers::Impl {
    // Members are built in declaration order, not in the order listed here; bootstrap takes *store
    // and metrics, so both must stay declared above it. opts is passed as an lvalue, so it is
    // still whole for the store, bootstrap and the releases folder.
    Impl(ServiceOptions opts, std::shared_ptr<const QuoteFeed> quoteFeed, Catalogue instruments,
         WallClock wallClock, std::string origin)
        : config(std::make_shared<const Configuration>(opts, std::move(quoteFeed), std::move(instruments)))
        , clock(wallClock ? std::move(wallClock) : WallClock(&systemClock))
        , store(openInstallStore(opts.databasePath.string()))
        , bootstrap(*store, metrics, opts)
        , updates(opts.releasesFolder)
        , publicOrigin(std::move(origin))
    {
        // Checked through config because the feed was already moved into it.
        if (!config->feed) {
            throw std::invalid_argument("a quote feed is required");
        }
        // Stale installs are expired once before the first request is served.
        bootstrap.expireUnseenInstalls(*config, clock());
    }

    HttpResponse route(const HttpRequest& request)
    {
        const std::string_view requested = request.path;
        const std::shared_ptr<const Configuration> live = current();
        // Health and metrics answer only GET and HEAD; another method on them falls through to the
        // known check and gets 404, not 405.
        if ((requested == path::kHealth || requested == path::kMetrics) && isGet(request)) {
            return requested == path::kHealth ? health(*live) : metricsText(*live);
        }
        const bool known =
            requested == path::kBootstrap || requested == path::kSymbolSearch || requested == path::kUpdate ||
            (requested.starts_with(path::kReleasesPrefix) && requested.size() > path::kReleasesPrefix.size());
        if (!known) {
            return errorResponse(404, defaultMessageFor(404));
        }
        if (!isGet(request)) {
            // The method is cut to 32 bytes so that a long one cannot bloat the message.
            HttpResponse response = errorResponse(405, "Method " + request.method.substr(0, 32) +
                                                           " is not allowed here; use GET.");
            response.setHeader("Allow", "GET, HEAD");
            return response;
        }
        // Update and release files are answered before the token check, so they need no token.
        if (requested == path::kUpdate) {
            return updates.answerUpdate(request, origin());
        }
        if (requested.starts_with(path::kReleasesPrefix)) {
            return updates.answerReleaseFile(requested.substr(path::kReleasesPrefix.size()));
        }
        // Bootstrap and search are reached only past this check, which uses the tokens of the live
        // snapshot.
        if (auto refused = refuseUnauthorised(request, live->options.tokens)) {
            return std::move(*refused);
        }
        if (requested == path::kBootstrap) {
            return bootstrap.answer(request, *live, clock());
        }
        return answerSearch(request, *live);
    }

    HttpResponse health(const Configuration& live)
    {
        HealthReport report = checkHealth(*store, *live.feed);
        return jsonResponse(report.status, std::move(report.body));
    }

    // GET /metrics in the Prometheus text format.
    HttpResponse metricsText(const Configuration& live)
    {
        HttpResponse response;
        response.status = 200;
        response.contentType = "text/plain; version=0.0.4; charset=utf-8";
        response.setHeader("Cache-Control", "no-store");
        response.body = metrics.render(metricsSnapshot(*store, *live.feed));
        return response;
    }

    std::string origin() const
    {
        std::lock_guard lock(originMutex);
        return publicOrigin;
    }

    // Hands out a shared owner, so a configuration that reload() replaces stays alive until the
    // last request using it finishes.
    std::shared_ptr<const Configuration> current() const
    {
        std::lock_guard lock(configMutex);
        return config;
    }

    mutable std::mutex configMutex;
    std::shared_ptr<const Configuration> config; // what a reload replaces
    WallClock clock;
    ServiceMetrics metrics;
    // The store, the rate limits and the releases folder keep the options given at construction.
    std::unique_ptr<InstallStore> store;
    BootstrapEndpoint bootstrap;
    UpdateEndpoint updates;
    mutable std::mutex originMutex;
    std::string publicOrigin;
};

ServiceHandlers::ServiceHandlers(ServiceOptions options, std::shared_ptr<const QuoteFeed> feed,
                                 Catalogue catalogue, WallClock clock, std::string publicOrigin)
    : d(std::make_unique<Impl>(std::move(options), std::move(feed), std::move(catalogue), std::move(clock),
                               std::move(publicOrigin)))
{
}

ServiceHandlers::~ServiceHandlers() = default;

// Only route() is timed; metrics and the access log share the same bounded route label.
HttpResponse ServiceHandlers::handle(const HttpRequest& request)
{
    const auto started = std::chrono::steady_clock::now();
    HttpResponse response = d->route(request);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const std::string route = routeLabel(request.path);
    d->metrics.recordRequest(route, response.status, elapsed);
    // Reads the configuration again, so a reload that lands after routing decides whether this
    // request is logged.
    if (d->current()->options.accessLog) {
        logAccess({d->clock(), request.remoteAddress, request.method, route, response.status, elapsed});
    }
    return response;
}

void ServiceHandlers::reload(ServiceOptions options, std::shared_ptr<const QuoteFeed> feed,
                             Catalogue catalogue)
{
    if (!feed) {
        throw std::invalid_argument("a quote feed is required");
    }
    // Built outside the lock, so the lock covers only the pointer swap and callers of current()
    // wait briefly.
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

} // namespace quayline::server
