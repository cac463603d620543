/*
 * Runs the market data server end to end on loopback and checks it only from outside: two servers
 * sharing one SQLite or PostgreSQL store, the health and metrics endpoints of a server whose live
 * feed reads a fake upstream, and a configuration reload under a kept-alive connection. Instance
 * owns a MarketDataServer, binds it to a port the kernel picks and runs it on a thread of its own
 * until it is destroyed. Its bootstrap helper sends the default token and an install id, plus an
 * optional selection. The tests speak HTTP through fetchPage or a raw libcurl handle, and open the
 * store directly to confirm what was written.
 */
#include "FakeUpstream.h"
#include "MarketDataServer.h"
#include "ScratchPostgres.h"
#include "ServiceHarness.h"
#include "feeds/ExchangeTickerSource.h"
#include "feeds/LiveFeed.h"
#include "feeds/SimulatedFeed.h"
#include "store/InstallStore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <curl/curl.h>

#include <memory>
#include <thread>

using namespace quayline::server;
using namespace quayline::server::testing;
using namespace std::chrono_literals;

namespace {

// A service instance on its own thread.
class Instance {
public:
    // Without a feed, each instance serves a SimulatedFeed built with 1, so the two-instance test
    // needs no upstream.
    Instance(const std::string& database, std::shared_ptr<const QuoteFeed> feed = {})
        : m_server(optionsFor(database), feed ? std::move(feed) : std::make_shared<SimulatedFeed>(1))
    {
        // Port 0 in the options lets the kernel choose a free port; the bound port is kept so that
        // url can reach it.
        m_port = m_server.bind();
        // The lambda captures this, so the object must not be copied or moved while the thread
        // runs, which the deleted copy operations below enforce.
        m_thread = std::thread([this] { m_server.run(); });
    }
    ~Instance()
    {
        // Stop comes before join; joining first would wait on a thread that is still serving.
        m_server.stop();
        m_thread.join();
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Four worker threads on loopback; tests that reload build their options here too and then
    // change only the fields they test.
    static ServiceOptions optionsFor(const std::string& database)
    {
        ServiceOptions options;
        options.host = "127.0.0.1";
        options.port = 0;
        options.databasePath = database;
        options.threads = 4;
        return options;
    }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    MarketDataServer& server() { return m_server; }

    // Without a selection the header is left out, and the server answers with its defaults for a
    // new install, as the first two-instance request shows.
    FetchedPage bootstrap(const std::string& installID,
                          const std::optional<std::string>& selection = {}) const
    {
        std::vector<std::string> headers = {"Authorization: Bearer " + defaultToken(),
                                            "X-Peltra-Install-Id: " + installID};
        if (selection) {
            headers.push_back("X-Peltra-Selected-Instruments: " + *selection);
        }
        return fetchPage(url("/api/v1/app/bootstrap"), headers);
    }

private:
    // Declared before m_thread, so the server exists before the thread that runs it is started in
    // the constructor body.
    MarketDataServer m_server;
    int m_port = 0;
    std::thread m_thread;
};

QStringList selectedIDs(const FetchedPage& page)
{
    return stringList(jsonObject(page.body).value(QStringLiteral("selectedInstrumentIds")));
}

// The leading newline lets the first line match, and the trailing one demands a whole line: in "a
// 1\nb 2\n" the search for "\nb 2\n" finds "b 2", but "b" is not found, and a last line lacking
// its own newline never matches.
bool hasLine(const std::string& text, const std::string& line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// libcurl write callback: returning size * count tells libcurl every byte was taken; a smaller
// count would end the transfer with an error.
std::size_t appendTo(char* data, std::size_t size, std::size_t count, void* context)
{
    static_cast<std::string*>(context)->append(data, size * count);
    return size * count;
}

} // namespace

class TestOperability : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void twoInstancesServeTheSameInstalls_data();
    void twoInstancesServeTheSameInstalls();
    void healthAndMetrics();
    void reloadKeepsConnections();
};

void TestOperability::twoInstancesServeTheSameInstalls_data()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

void TestOperability::twoInstancesServeTheSameInstalls()
{
    QFETCH(QString, backend);
    QTemporaryDir dir;
    // When the row is not postgresql no scratch database is made; when it is, and create gives
    // nothing, the row is skipped rather than failed.
    const std::optional<ScratchPostgres> postgres =
        backend == QLatin1String("postgresql") ? ScratchPostgres::create() : std::nullopt;
    if (backend == QLatin1String("postgresql") && !postgres) {
        QSKIP("QUAYLINE_TEST_POSTGRES_URL is not set (scripts/test-postgres.sh starts a cluster)");
    }
    const std::string database =
        postgres ? postgres->url() : (dir.path() + QStringLiteral("/service.sqlite3")).toStdString();
    // Both servers are declared after dir and postgres, so they are destroyed first and stop
    // before the database or its directory goes away.
    Instance first(database);
    Instance second(database);

    // Registered through the first instance with the defaults...
    const FetchedPage created = first.bootstrap("shared-install");
    QCOMPARE(created.status, 200L);
    // The four defaults come back for an install the store has never seen.
    QCOMPARE(selectedIDs(created), (QStringList{QStringLiteral("gold"), QStringLiteral("silver"),
                                                QStringLiteral("brent"), QStringLiteral("btc")}));
    // ... known to the second, which changes the selection ...
    const FetchedPage changed = second.bootstrap("shared-install", std::string("eth,eurusd"));
    // Sent as eth then eurusd, answered as eurusd then eth: the answer follows catalogue order,
    // while the store read below still lists eth first.
    QCOMPARE(selectedIDs(changed), (QStringList{QStringLiteral("eurusd"), QStringLiteral("eth")}));
    // ... which the first instance's store holds, as does a third reader of the database.
    QCOMPARE(openInstallStore(database)->selection("shared-install"),
             std::optional<std::vector<std::string>>({"eth", "eurusd"}));
    // Both instances write concurrently without losing an install.
    std::vector<std::thread> writers;
    // Odd i goes to the first server and even i to the second, ten installs each, all at once.
    for (int i = 0; i < 20; ++i) {
        writers.emplace_back([&, i] {
            (i % 2 ? first : second).bootstrap("install-" + std::to_string(i), std::string("btc"));
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    // 21 is the shared install plus install-0 to install-19; a write lost to the concurrency would
    // show as a smaller count.
    QCOMPARE(openInstallStore(database)->installCount(), std::size_t(21));
}

void TestOperability::healthAndMetrics()
{
    FakeUpstream upstream;
    upstream.answer("/api/v3/ticker/24hr",
                    {200, fixture("binance-ticker-24hr.json"), "application/json", 0ms, {}});
    QTemporaryDir dir;
    // One exchange ticker source whose origin is the fake upstream, and one route sending the btc
    // instrument to the binance source under its exchange symbol.
    auto feed = std::make_shared<LiveFeed>(
        std::vector<std::shared_ptr<const QuoteSource>>{
            std::make_shared<ExchangeTickerSource>(SourceSettings{upstream.origin(), 60s, {}})},
        FeedRoutes{{"btc", {"binance", "BTCUSDT", 1}}}, std::make_shared<CurlFetcher>(2000ms, 1 << 20));
    // Refreshed once before the server starts, so the upstream request counter is expected to
    // stand at exactly 1 and both bootstraps below count as cache hits.
    feed->refreshDue();
    Instance instance((dir.path() + QStringLiteral("/service.sqlite3")).toStdString(), feed);

    QCOMPARE(instance.bootstrap("install-m", std::string("btc")).status, 200L);
    // The same install twice: two bootstrap requests, yet only one registration and one install in
    // the metrics.
    QCOMPARE(instance.bootstrap("install-m", std::string("btc")).status, 200L);

    const FetchedPage health = fetchPage(instance.url("/healthz"), {});
    QCOMPARE(health.status, 200L);
    const QJsonObject state = jsonObject(health.body);
    QCOMPARE(state.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    QCOMPARE(state.value(QStringLiteral("store")).toObject().value(QStringLiteral("reachable")).toBool(),
             true);
    const QJsonObject source = state.value(QStringLiteral("sources")).toArray().at(0).toObject();
    QCOMPARE(source.value(QStringLiteral("name")).toString(), QStringLiteral("binance"));
    QCOMPARE(source.value(QStringLiteral("newestPriceAt")).toString(),
             QStringLiteral("2024-06-11T10:30:00Z"));

    const FetchedPage metrics = fetchPage(instance.url("/metrics"), {});
    QCOMPARE(metrics.status, 200L);
    // /healthz counts 1 because it was fetched once before; the /metrics request in flight is not
    // among the expected lines.
    const std::vector<std::string> expected = {
        R"(quayline_http_requests_total{route="/api/v1/app/bootstrap",status="200"} 2)",
        R"(quayline_http_requests_total{route="/healthz",status="200"} 1)",
        R"(quayline_upstream_requests_total{source="binance"} 1)",
        R"(quayline_quote_cache_hits_total{source="binance"} 2)",
        "quayline_installs_registered_total 1",
        "quayline_installs 1",
    };
    for (const std::string& line : expected) {
        QVERIFY2(hasLine(metrics.body, line), line.c_str());
    }
}

void TestOperability::reloadKeepsConnections()
{
    QTemporaryDir dir;
    Instance instance((dir.path() + QStringLiteral("/service.sqlite3")).toStdString());
    // One easy handle for every request, so libcurl can reuse its connection between them.
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    std::string body;
    // Response code and connection count are read only after a successful transfer; otherwise
    // status stays 0 and connects keeps whatever it held.
    const auto ask = [&](const std::string& token, long& connects) {
        body.clear();
        // The header list is built anew for each call and freed once the transfer is done.
        curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
        headers = curl_slist_append(headers, "X-Peltra-Install-Id: reload-install");
        curl_easy_setopt(curl.get(), CURLOPT_URL, instance.url("/api/v1/app/bootstrap").c_str());
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &appendTo);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 10L);
        long status = 0;
        if (curl_easy_perform(curl.get()) == CURLE_OK) {
            curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
            curl_easy_getinfo(curl.get(), CURLINFO_NUM_CONNECTS, &connects);
        }
        curl_slist_free_all(headers);
        return status;
    };
    // Starts at -1 so that a first request that fails leaves a value the comparison with 1
    // rejects.
    long connects = -1;
    QCOMPARE(ask(defaultToken(), connects), 200L);
    // One new connection for the first request; later calls expect 0, meaning the kept-alive
    // connection was reused.
    QCOMPARE(connects, 1L);

    // A new token list and catalogue take effect for the next request on the same connection.
    ServiceOptions reloaded = Instance::optionsFor({});
    reloaded.tokens = {"rotated-token"};
    reloaded.refreshSeconds = 123;
    instance.server().reload(reloaded, std::make_shared<SimulatedFeed>(1),
                             Catalogue({Instrument{"only", "ONLY", "Only", "coin", "USD", "Crypto",
                                                   "The only one", "Quayline", true}}));
    // The token the server started with is now refused with 403, over the same connection.
    QCOMPARE(ask(defaultToken(), connects), 403L);
    QCOMPARE(connects, 0L); // the kept-alive connection served it
    QCOMPARE(ask("rotated-token", connects), 200L);
    QCOMPARE(connects, 0L);
    const QJsonObject answer = jsonObject(body);
    // The reloaded refreshSeconds comes straight back in the answer.
    QCOMPARE(answer.value(QStringLiteral("nextClientRefreshSeconds")).toInt(), 123);
}

QTEST_GUILESS_MAIN(TestOperability)
#include "tst_operability.moc"
