#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quayline::server {

// Counters of the service for GET /metrics, in the Prometheus text exposition format (version 0.0.4).
// Thread-safe.
class ServiceMetrics {
public:
    // Upper bounds of the request-latency histogram buckets, in seconds (+Inf is implicit).
    static constexpr std::array<double, 10> kLatencyBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025,
                                                               0.05,  0.1,    0.25,  0.5,  1.0};

    // One answered request. route is the endpoint's fixed path (never the raw target, so that the
    // number of series stays bounded), or "other".
    void recordRequest(const std::string& route, int status, std::chrono::nanoseconds duration);
    void recordNewInstall();

    // Figures that live elsewhere, read when the metrics are rendered.
    struct SourceFigures {
        std::string source;
        std::uint64_t requests = 0;
        std::uint64_t failures = 0;
        std::uint64_t cacheHits = 0;
        double secondsSinceSuccess = -1; // negative: never succeeded
    };
    struct Snapshot {
        std::vector<SourceFigures> sources;
        double installs = -1; // negative: the store could not be read
    };

    std::string render(const Snapshot& snapshot) const;

private:
    struct Latency {
        std::array<std::uint64_t, kLatencyBuckets.size()> buckets{};
        std::uint64_t count = 0;
        double sum = 0;
    };
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, int>, std::uint64_t> m_requests;
    std::map<std::string, Latency> m_latency;
    std::uint64_t m_newInstalls = 0;
};

} // namespace quayline::server
