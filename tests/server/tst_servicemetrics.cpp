/*
 * Feeds request, install and upstream-source figures into the service metrics and checks the
 * Prometheus text they render. Each expected line must appear whole somewhere in the output; their
 * order and any other lines are not checked.
 */
#include "ops/ServiceMetrics.h"

#include <QTest>

using namespace quayline::server;
using namespace std::chrono_literals;

namespace {

// The leading newline lets the first line of text match, and the trailing one stops "x 2" from
// matching "x 20"; the last line matches only if text ends with a newline.
bool hasLine(const std::string& text, const std::string& line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

} // namespace

class TestServiceMetrics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rendersPrometheusText();
};

void TestServiceMetrics::rendersPrometheusText()
{
    ServiceMetrics metrics;
    metrics.recordRequest("/api/v1/app/bootstrap", 200, 2ms);
    metrics.recordRequest("/api/v1/app/bootstrap", 200, 40ms);
    // 2ms lands in the 0.0025 bucket, 40ms first in 0.05, and 3s in no finite bucket shown, so the
    // cumulative counts read 1, 2, 2 at le="1" and 3 at +Inf.
    metrics.recordRequest("/api/v1/app/bootstrap", 429, 3s);
    // The quote and backslash in the route must come out escaped in the label value, as its
    // expected line shows.
    metrics.recordRequest("a\"b\\c", 404, 1ms);
    metrics.recordNewInstall();

    ServiceMetrics::Snapshot snapshot;
    // Matched against the expected lines, these fields give requests, failures, cache hits and
    // seconds since the last success.
    snapshot.sources.push_back({"binance", 7, 2, 500, 12.5});
    // A negative age marks a source that never answered, whose age line must then be left out.
    snapshot.sources.push_back({"fmp", 0, 0, 0, -1});
    // installs comes from the snapshot as given, while installs_registered_total counts
    // recordNewInstall calls, hence 42 against 1.
    snapshot.installs = 42;
    const std::string text = metrics.render(snapshot);

    // Histogram buckets are cumulative; +Inf holds every observation.
    const std::vector<std::string> expected = {
        R"(quayline_http_requests_total{route="/api/v1/app/bootstrap",status="200"} 2)",
        R"(quayline_http_requests_total{route="/api/v1/app/bootstrap",status="429"} 1)",
        R"(quayline_http_requests_total{route="a\"b\\c",status="404"} 1)",
        R"(quayline_http_request_duration_seconds_bucket{route="/api/v1/app/bootstrap",le="0.0025"} 1)",
        R"(quayline_http_request_duration_seconds_bucket{route="/api/v1/app/bootstrap",le="0.05"} 2)",
        R"(quayline_http_request_duration_seconds_bucket{route="/api/v1/app/bootstrap",le="1"} 2)",
        R"(quayline_http_request_duration_seconds_bucket{route="/api/v1/app/bootstrap",le="+Inf"} 3)",
        R"(quayline_http_request_duration_seconds_count{route="/api/v1/app/bootstrap"} 3)",
        R"(quayline_upstream_requests_total{source="binance"} 7)",
        R"(quayline_upstream_failures_total{source="binance"} 2)",
        R"(quayline_quote_cache_hits_total{source="binance"} 500)",
        R"(quayline_upstream_seconds_since_success{source="binance"} 12.5)",
        "quayline_installs_registered_total 1",
        "quayline_installs 42",
        "# TYPE quayline_http_request_duration_seconds histogram",
    };
    for (const std::string& line : expected) {
        QVERIFY2(hasLine(text, line), line.c_str());
    }
    // A source that never answered has no age.
    const std::string neverAnswered = R"(quayline_upstream_seconds_since_success{source="fmp"})";
    QVERIFY(text.find(neverAnswered) == std::string::npos);
}

QTEST_GUILESS_MAIN(TestServiceMetrics)
#include "tst_servicemetrics.moc"
