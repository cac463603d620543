/*
 * Builds the answer of GET /healthz and the figures that /metrics reads from the store and the
 * feed. Both functions ask the feed for its sources' health. checkHealth also pings the store,
 * while metricsSnapshot counts installs. Each turns a StorageError into a marked result (a 503
 * status, or -1 installs) instead of letting it escape.
 */
#include "ops/Health.h"

#include "base/Json.h"
#include "base/Log.h"

namespace quayline::server {

HealthReport checkHealth(InstallStore& store, const QuoteFeed& feed)
{
    bool reachable = true;
    try {
        store.ping();
    } catch (const StorageError& error) {
        reachable = false;
        logLine("health check: the store is unreachable: " + std::string(error.what()));
    }
    bool sourcesFailing = false;
    std::string sources;
    // The sources array is written into its own string first, because the overall status is known
    // only after every source has been seen; ready() then splices the array in whole.
    JsonText::Writer list(sources);
    list.beginArray();
    for (const SourceHealth& source : feed.health()) {
        list.beginObject()
            .member("name", source.name)
            .member("failing", source.failing)
            .member("secondsSinceSuccess",
                    source.sinceLastSuccess
                        ? Json(static_cast<std::int64_t>(source.sinceLastSuccess->count()))
                        : Json(nullptr))
            .member("newestPriceAt",
                    source.newestObservation ? Json(isoTimestamp(*source.newestObservation)) : Json(nullptr))
            .endObject();
        sourcesFailing = sourcesFailing || source.failing;
    }
    list.endArray();

    HealthReport report;
    // Only the store decides the HTTP status: a failing source makes the body say "degraded" but
    // the answer is still 200.
    report.status = reachable ? 200 : 503;
    JsonText::Writer(report.body)
        .beginObject()
        .member("status", !reachable ? "failing" : (sourcesFailing ? "degraded" : "ok"))
        .key("store")
        .beginObject()
        .member("backend", store.backend())
        .member("reachable", reachable)
        .endObject()
        .key("sources")
        .ready(sources)
        .endObject();
    return report;
}

ServiceMetrics::Snapshot metricsSnapshot(InstallStore& store, const QuoteFeed& feed)
{
    ServiceMetrics::Snapshot snapshot;
    for (const SourceHealth& source : feed.health()) {
        snapshot.sources.push_back(
            {source.name, source.requests, source.failures, source.cacheHits,
             source.sinceLastSuccess ? static_cast<double>(source.sinceLastSuccess->count()) : -1.0});
    }
    try {
        snapshot.installs = static_cast<double>(store.installCount());
    } catch (const StorageError&) {
        // -1 tells render() to leave the installs gauge out.
        snapshot.installs = -1;
    }
    return snapshot;
}

} // namespace quayline::server
