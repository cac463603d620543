/*
 * Keeps per-route request counts and latency histograms under one mutex, and renders them as
 * Prometheus text together with figures handed in from outside. recordRequest and recordNewInstall
 * update the maps from the serving threads. render holds the same lock for the whole output, so
 * one scrape sees counters from a single moment. Series come out in map order, sorted by route and
 * then by status.
 */
#include "ops/ServiceMetrics.h"

#include <cstdio>

namespace quayline::server {

namespace {

// A label value with backslash, double quote and line feed escaped.
std::string labelValue(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // Only backslash, double quote and line feed are escaped, as quoted label values need; a
        // route such as a"b becomes a\"b.
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string number(double value)
{
    char buffer[32];
    // %.9g keeps nine significant digits, so bucket bounds print as 0.001 or 0.0025 without
    // trailing zeros.
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
}

void header(std::string& out, const char* name, const char* type, const char* help)
{
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

} // namespace

void ServiceMetrics::recordRequest(const std::string& route, int status, std::chrono::nanoseconds duration)
{
    const double seconds = std::chrono::duration<double>(duration).count();
    std::lock_guard lock(m_mutex);
    ++m_requests[{route, status}];
    Latency& latency = m_latency[route];
    // Buckets are cumulative: a request is counted in every bucket whose bound it fits under.
    // Example: 0.004 s raises the 0.005 bucket and every bucket above it, eight in all, but not
    // 0.001 or 0.0025. A request of 2 s raises none and is seen only through count.
    for (std::size_t i = 0; i < kLatencyBuckets.size(); ++i) {
        if (seconds <= kLatencyBuckets[i]) {
            ++latency.buckets[i];
        }
    }
    ++latency.count;
    latency.sum += seconds;
}

void ServiceMetrics::recordNewInstall()
{
    std::lock_guard lock(m_mutex);
    ++m_newInstalls;
}

std::string ServiceMetrics::render(const Snapshot& snapshot) const
{
    std::string out;
    std::lock_guard lock(m_mutex);
    header(out, "quayline_http_requests_total", "counter", "Requests answered, by route and status.");
    // Each route and status pair seen so far becomes one series. A pair appears only after its
    // first request and is never removed.
    for (const auto& [key, count] : m_requests) {
        out += "quayline_http_requests_total{route=\"" + labelValue(key.first) + "\",status=\"" +
               std::to_string(key.second) + "\"} " + std::to_string(count) + "\n";
    }
    header(out, "quayline_http_request_duration_seconds", "histogram", "Time to answer a request, by route.");
    for (const auto& [route, latency] : m_latency) {
        const std::string labels = "route=\"" + labelValue(route) + "\"";
        for (std::size_t i = 0; i < kLatencyBuckets.size(); ++i) {
            out += "quayline_http_request_duration_seconds_bucket{" + labels + ",le=\"" +
                   number(kLatencyBuckets[i]) + "\"} " + std::to_string(latency.buckets[i]) + "\n";
        }
        // The +Inf bucket equals the total count, so it also covers requests slower than the last
        // bound of 1 second.
        out += "quayline_http_request_duration_seconds_bucket{" + labels + ",le=\"+Inf\"} " +
               std::to_string(latency.count) + "\n";
        out += "quayline_http_request_duration_seconds_sum{" + labels + "} " + number(latency.sum) + "\n";
        out += "quayline_http_request_duration_seconds_count{" + labels + "} " +
               std::to_string(latency.count) + "\n";
    }
    header(out, "quayline_upstream_requests_total", "counter", "Requests sent to live price sources.");
    for (const SourceFigures& source : snapshot.sources) {
        out += "quayline_upstream_requests_total{source=\"" + labelValue(source.source) + "\"} " +
               std::to_string(source.requests) + "\n";
    }
    header(out, "quayline_upstream_failures_total", "counter",
           "Upstream requests that failed (no answer, a status other than 200, or an unreadable answer).");
    for (const SourceFigures& source : snapshot.sources) {
        out += "quayline_upstream_failures_total{source=\"" + labelValue(source.source) + "\"} " +
               std::to_string(source.failures) + "\n";
    }
    header(out, "quayline_quote_cache_hits_total", "counter",
           "Quote batches served from the cache without an upstream request.");
    for (const SourceFigures& source : snapshot.sources) {
        out += "quayline_quote_cache_hits_total{source=\"" + labelValue(source.source) + "\"} " +
               std::to_string(source.cacheHits) + "\n";
    }
    header(out, "quayline_upstream_seconds_since_success", "gauge",
           "Seconds since the source last answered well; absent until it has.");
    for (const SourceFigures& source : snapshot.sources) {
        // A source that has never succeeded carries a negative value and gets no sample at all,
        // rather than a misleading zero.
        if (source.secondsSinceSuccess >= 0) {
            out += "quayline_upstream_seconds_since_success{source=\"" + labelValue(source.source) + "\"} " +
                   number(source.secondsSinceSuccess) + "\n";
        }
    }
    header(out, "quayline_installs_registered_total", "counter", "Installs this instance registered.");
    out += "quayline_installs_registered_total " + std::to_string(m_newInstalls) + "\n";
    // When the store could not be read, the installs gauge is left out entirely, HELP and TYPE
    // lines included. The registered-installs counter is always written.
    if (snapshot.installs >= 0) {
        header(out, "quayline_installs", "gauge", "Installs in the store.");
        out += "quayline_installs " + number(snapshot.installs) + "\n";
    }
    return out;
}

} // namespace quayline::server
