#pragma once

#include "feeds/QuoteFeed.h"
#include "ops/ServiceMetrics.h"
#include "store/InstallStore.h"

#include <string>

namespace quayline::server {

// The answer of GET /healthz: 200 while the store answers, 503 when it does not. Its status is "ok",
// "degraded" (an upstream source failing) or "failing" (the store), with every source's age.
struct HealthReport {
    int status = 200;
    std::string body;
};
HealthReport checkHealth(InstallStore& store, const QuoteFeed& feed);

// What GET /metrics shows besides the service's own counters: the feed's sources and the installs.
ServiceMetrics::Snapshot metricsSnapshot(InstallStore& store, const QuoteFeed& feed);

} // namespace quayline::server
