/*
 * Drives LiveFeed against a local fake upstream that replays recorded source answers, with a
 * hand-moved clock and a captured log. The tests check that requests only read quotes the feed
 * already holds and that each source is asked once per interval, however many clients read. They
 * also check that failures keep the last quote until it is too old and retry with growing backoff,
 * and that implausible values are refused and logged once. Reloading must keep quotes only for
 * sources at the same origin. Two tests put the feed behind MarketDataServer to show bootstrap
 * answers never wait for upstream fetches.
 */
#include "FakeUpstream.h"
#include "MarketDataServer.h"
#include "ServiceHarness.h"
#include "api/AnswerWriter.h"
#include "feeds/EuroReferenceRateSource.h"
#include "feeds/ExchangeTickerSource.h"
#include "feeds/LiveFeed.h"
#include "feeds/MarketQuoteSource.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

using namespace quayline::server;
using namespace quayline::server::testing;
using namespace std::chrono_literals;

namespace {

// One path per source; overriding a single path makes only that source fail.
const std::string kTickerPath = "/api/v3/ticker/24hr";
const std::string kRatesPath = "/stats/eurofxref/eurofxref-hist-90d.xml";
const std::string kQuotesPath = "/stable/batch-quote";

// A steady clock that moves only when told.
class ManualClock {
public:
    std::chrono::steady_clock::time_point now() const
    {
        // The clock starts at the real time when it is built and moves in whole seconds; the
        // atomic lets feed threads read it while the test advances it.
        return m_start + std::chrono::seconds(m_offset.load());
    }
    void advance(std::chrono::seconds by) { m_offset += by.count(); }
    LiveFeed::SteadyClock function()
    {
        // The lambda keeps this, so the clock must outlive any feed given the function.
        return [this] {
            return now();
        };
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::atomic<long long> m_offset{0};
};

// Log lines kept for inspection.
class LogLines {
public:
    LiveFeed::Logger function()
    {
        // Locked because the feed may log from its own threads while the test reads the lines.
        return [this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        };
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // Counts lines containing the text, not occurrences, so a line naming it twice counts once.
    int containing(const std::string& text) const
    {
        int count = 0;
        for (const std::string& line : lines()) {
            count += line.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

void serveRecordedAnswers(FakeUpstream& upstream, std::chrono::milliseconds delay = 0ms)
{
    // Each answer carries a status, body, content type and delay; a delay lets tests show that
    // readers never wait on upstream.
    upstream.answer(kTickerPath, {200, fixture("binance-ticker-24hr.json"), "application/json", delay, {}});
    upstream.answer(kRatesPath, {200, fixture("ecb-eurofxref-hist-90d.xml"), "text/xml", delay, {}});
    upstream.answer(kQuotesPath, {200, fixture("fmp-batch-quote.json"), "application/json", delay, {}});
}

std::vector<std::shared_ptr<const QuoteSource>> sourcesAt(const std::string& origin)
{
    // Intervals are 60 s for the ticker, 3600 s for the rates and 900 s for the batch quote; only
    // the quote source gets a key.
    return {std::make_shared<ExchangeTickerSource>(SourceSettings{origin, 60s, {}}),
            std::make_shared<EuroReferenceRateSource>(SourceSettings{origin, 3600s, {}}),
            std::make_shared<MarketQuoteSource>(SourceSettings{origin, 900s, "test-key"})};
}

FeedRoutes testRoutes()
{
    // Maps each instrument to a source name, a symbol and a factor applied to the source's price;
    // ids missing here have no route.
    return {{"btc", {"binance", "BTCUSDT", 1}},
            {"eth", {"binance", "ETHUSDT", 1}},
            {"eurusd", {"ecb", "EUR/USD", 1}},
            {"usdjpy", {"ecb", "USD/JPY", 1}},
            {"gold", {"fmp", "GCUSD", 1}},
            {"spx", {"fmp", "^GSPC", 1}},
            {"copper", {"fmp", "HGUSD", 2204.62262185}}};
}

// Members are built in declaration order, so the upstream, clock and log exist before the feed
// takes their origin and functions, and the feed is destroyed first while they are still valid.
struct FeedFixture {
    explicit FeedFixture(std::chrono::milliseconds timeout = 2000ms, LiveFeedSettings settings = {})
        : feed(sourcesAt(upstream.origin()), testRoutes(), std::make_shared<CurlFetcher>(timeout, 1 << 20),
               settings, clock.function(), log.function())
    {
    }
    FakeUpstream upstream;
    ManualClock clock;
    LogLines log;
    LiveFeed feed;
};

// The wall time handed to quote; an instrument with no route reports it as its fetchedAt.
const WallTime kNow{std::chrono::sys_days{std::chrono::year{2024} / 6 / 11} + 11h};

} // namespace

class TestLiveFeed : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void servesSourcePricesAndTimes();
    void upstreamFailureServesUnavailable_data();
    void upstreamFailureServesUnavailable();
    void hundredClientsOneRequestPerInterval();
    void failingSourceKeepsLastQuoteThenTurnsUnavailable();
    void sourceWithoutKeyIsNeverAsked();
    void refreshFollowsSourceCadence();
    void serviceAnswersLiveQuotes();
    void requestsNeverWaitForTricklingSources();
    void reloadedFeedKeepsQuotesAndSchedule();
    void refusesImplausibleValues_data();
    void refusesImplausibleValues();
};

void TestLiveFeed::servesSourcePricesAndTimes()
{
    FeedFixture f;
    serveRecordedAnswers(f.upstream);
    // A request reads what the feed holds: before the first refresh that is nothing, and it asks no one.
    const FeedQuote early = f.feed.quote("btc", kNow);
    QVERIFY(!early.price);
    QCOMPARE(early.sourceNote, std::optional<std::string>("No price yet: the source has not answered."));
    QCOMPARE(f.upstream.requests(), 0);

    // refreshDue asks each source that is due and stores the answer for later reads.
    f.feed.refreshDue();
    // One quote comes back per id, in the order asked, including the unrouted one.
    const auto quotes = f.feed.quotes({"btc", "usdjpy", "copper", "unrouted"}, kNow);
    QCOMPARE(quotes.size(), std::size_t(4));

    QCOMPARE(quotes[0].price, std::optional<double>(67055.44));
    QCOMPARE(quotes[0].previousClose, std::optional<double>(68290.0));
    QCOMPARE(isoTimestamp(quotes[0].fetchedAt), std::string("2024-06-11T10:30:00Z"));
    QCOMPARE(quotes[0].sourceName, std::optional<std::string>("Binance"));
    QVERIFY(quotes[0].sourceNote && !quotes[0].sourceNote->empty());

    // The dollar-yen price comes from two euro rates, yen per euro over dollars per euro: 168.75 /
    // 1.0744 is about 157.06.
    QVERIFY(qFuzzyCompare(*quotes[1].price, 168.75 / 1.0744));
    QCOMPARE(quotes[1].sourceName, std::optional<std::string>("European Central Bank"));

    // Scaled from dollars per pound to dollars per tonne.
    QVERIFY(qFuzzyCompare(*quotes[2].price, 4.5915 * 2204.62262185));

    // The unrouted instrument has no price and takes the caller's time.
    QVERIFY(!quotes[3].price);
    QCOMPARE(quotes[3].fetchedAt, kNow);
    // Three requests, one per source, served all four instruments; the key travels as a query
    // parameter on the last request's target.
    QCOMPARE(f.upstream.requests(), 3);
    QVERIFY(f.upstream.lastTarget().find("apikey=test-key") != std::string::npos);
}

void TestLiveFeed::upstreamFailureServesUnavailable_data()
{
    QTest::addColumn<QString>("instrument");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("logged");

    const QByteArray html = "<html><body>Service unavailable</body></html>";
    const QList<std::tuple<QString, QString, QString>> sources = {
        {QStringLiteral("btc"), QString::fromStdString(kTickerPath), QStringLiteral("binance")},
        {QStringLiteral("eurusd"), QString::fromStdString(kRatesPath), QStringLiteral("ecb")},
        {QStringLiteral("gold"), QString::fromStdString(kQuotesPath), QStringLiteral("fmp")}};
    // Every source meets four failures: a rate limit, a server error, an HTML page where data was
    // expected, and an answer slower than the fetch timeout.
    for (const auto& [instrument, path, name] : sources) {
        const QByteArray tag = name.toUtf8();
        QTest::newRow(tag + ": 429") << instrument << path << 429 << QByteArray(R"({"code":-1003})") << 0
                                     << QStringLiteral("HTTP status 429");
        QTest::newRow(tag + ": 500") << instrument << path << 500 << html << 0
                                     << QStringLiteral("HTTP status 500");
        QTest::newRow(tag + ": HTML instead of data")
            << instrument << path << 200 << html << 0 << QStringLiteral("format changed");
        // The 1500 ms delay outlasts the 400 ms fetch timeout set in the test, so the body never
        // arrives.
        QTest::newRow(tag + ": timeout")
            << instrument << path << 200 << QByteArray("[]") << 1500 << QStringLiteral("no answer");
    }
}

void TestLiveFeed::upstreamFailureServesUnavailable()
{
    QFETCH(QString, instrument);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, delayMs);
    QFETCH(QString, logged);

    FeedFixture f(400ms);
    serveRecordedAnswers(f.upstream);
    // Registered after the recorded answers, so it replaces the answer for this one path only.
    f.upstream.answer(path.toStdString(),
                      {status, body.toStdString(), "text/html", std::chrono::milliseconds(delayMs), "30"});
    f.feed.refreshDue();
    const FeedQuote quote = f.feed.quote(instrument.toStdString(), kNow);
    QVERIFY(!quote.price);
    QVERIFY(quote.sourceNote && quote.sourceNote->starts_with("No price"));
    // The failure is logged once, in words that name its kind.
    QCOMPARE(f.log.containing(logged.toStdString()), 1);

    // Within the backoff the source is not asked again.
    f.feed.refreshDue();
    QVERIFY(!f.feed.quote(instrument.toStdString(), kNow).price);
    QCOMPARE(f.upstream.requests(), 3); // the failing source once, the two others once each
    const auto health = f.feed.health();
    // Only the overridden source is marked failing in health.
    const auto failing = std::count_if(health.begin(), health.end(), [](const auto& h) { return h.failing; });
    QCOMPARE(failing, 1);
}

void TestLiveFeed::hundredClientsOneRequestPerInterval()
{
    FeedFixture f;
    // Every answer is delayed 200 ms, yet the bursts never wait, because quotes only reads what
    // the feed holds.
    serveRecordedAnswers(f.upstream, 200ms);
    f.feed.refreshDue();
    const auto burst = [&] {
        std::atomic<int> priced{0};
        std::vector<std::thread> clients;
        // 100 clients each read five routed instruments, so 500 means every read found a price.
        for (int i = 0; i < 100; ++i) {
            clients.emplace_back([&] {
                for (const FeedQuote& quote : f.feed.quotes({"btc", "eth", "eurusd", "gold", "spx"}, kNow)) {
                    priced += quote.price ? 1 : 0;
                }
            });
        }
        for (std::thread& client : clients) {
            client.join();
        }
        return priced.load();
    };

    QCOMPARE(burst(), 500);
    QCOMPARE(f.upstream.requests(), 3); // one per source

    f.clock.advance(59s);
    f.feed.refreshDue();
    QCOMPARE(burst(), 500);
    // At 59 s no source is due, so the count stays at 3.
    QCOMPARE(f.upstream.requests(), 3);

    // The exchange ticker is due after its 60 s; the others are not.
    f.clock.advance(1s);
    f.feed.refreshDue();
    QCOMPARE(burst(), 500);
    QCOMPARE(f.upstream.requests(), 4);
    // rfind from position 0 is a starts-with test: the fourth request went to the ticker path.
    QCOMPARE(f.upstream.lastTarget().rfind(kTickerPath, 0), std::size_t(0));
}

void TestLiveFeed::failingSourceKeepsLastQuoteThenTurnsUnavailable()
{
    // Stale limit of 600 s, and a backoff starting at 10 s that doubles up to a cap of 40 s.
    LiveFeedSettings settings;
    settings.staleLimit = 600s;
    settings.firstBackoff = 10s;
    settings.maxBackoff = 40s;
    FeedFixture f(2000ms, settings);
    serveRecordedAnswers(f.upstream);
    const auto refreshedQuote = [&] {
        f.feed.refreshDue();
        return f.feed.quote("btc", kNow);
    };
    const auto tickerRequests = [&] {
        return f.upstream.requests() - 2; // the rates and the batch quote, asked once each
    };
    QVERIFY(refreshedQuote().price);
    QCOMPARE(tickerRequests(), 1);

    // The exchange renames a field: the last good quote stays, with the source's own time.
    std::string renamed = fixture("binance-ticker-24hr.json");
    // Replaces every "lastPrice" (11 characters with its quotes) by "last", so the ticker answer
    // no longer has that field.
    for (std::size_t at; (at = renamed.find("\"lastPrice\"")) != std::string::npos;) {
        renamed.replace(at, 11, "\"last\"");
    }
    f.upstream.answer(kTickerPath, {200, renamed, "application/json", 0ms, {}});
    f.clock.advance(60s);
    // At 60 s the ticker is due again and fails to parse, so the quote from its first answer is
    // served with the source's original time.
    FeedQuote stale = refreshedQuote();
    QCOMPARE(stale.price, std::optional<double>(67055.44));
    QCOMPARE(isoTimestamp(stale.fetchedAt), std::string("2024-06-11T10:30:00Z"));
    QVERIFY(stale.sourceNote->find("not answering") != std::string::npos);
    QCOMPARE(tickerRequests(), 2);

    // Retries back off: 10 s, 20 s, 40 s, 40 s ...
    f.clock.advance(9s);
    refreshedQuote();
    QCOMPARE(tickerRequests(), 2);
    // Trace: the ticker is asked at 70, 90, 130 and 170 s; each attempt fails and doubles the wait
    // up to the 40 s cap, which brings the count to 6.
    for (const auto wait : {1s, 20s, 40s, 40s}) {
        f.clock.advance(wait);
        refreshedQuote();
    }
    QCOMPARE(tickerRequests(), 6);
    // Logged once, naming the field, however often it failed.
    QCOMPARE(f.log.lines().size(), std::size_t(1));
    QCOMPARE(f.log.containing("binance: the answer's format changed: lastPrice"), 1);

    // Past its interval plus the stale limit the instrument has no price.
    f.clock.advance(600s);
    // The last success was at 0 s and the clock is now at 770 s, past 60 + 600 = 660 s.
    QVERIFY(!refreshedQuote().price);

    // The source recovers: prices return and the recovery is logged.
    f.clock.advance(40s);
    // At 810 s the 40 s backoff after the failure at 770 s has run out, so the ticker is asked and
    // answers again.
    serveRecordedAnswers(f.upstream);
    const FeedQuote recovered = refreshedQuote();
    QVERIFY(recovered.price);
    QVERIFY(recovered.sourceNote->find("not answering") == std::string::npos);
    QCOMPARE(f.log.containing("answers again"), 1);
}

void TestLiveFeed::sourceWithoutKeyIsNeverAsked()
{
    FakeUpstream upstream;
    serveRecordedAnswers(upstream);
    LogLines log;
    // A quote source built with an empty key is skipped before any fetch is made.
    LiveFeed feed({std::make_shared<MarketQuoteSource>(SourceSettings{upstream.origin(), 900s, {}})},
                  {{"gold", {"fmp", "GCUSD", 1}}}, std::make_shared<CurlFetcher>(1000ms, 1 << 20), {}, {},
                  log.function());
    for (int i = 0; i < 3; ++i) {
        feed.refreshDue();
        QVERIFY(!feed.quote("gold", kNow).price);
    }
    QCOMPARE(upstream.requests(), 0);
    // The missing key is logged once across three refreshes, naming the variable to set.
    QCOMPARE(log.containing("QUAYLINE_FMP_API_KEY"), 1);
}

void TestLiveFeed::refreshFollowsSourceCadence()
{
    FeedFixture f;
    // refreshSeconds gives the shortest interval among the routed ids, or nothing when none is
    // routed: 3600 alone, 900 with gold, 60 with btc.
    QCOMPARE(f.feed.refreshSeconds({"eurusd"}), std::optional<int>(3600));
    QCOMPARE(f.feed.refreshSeconds({"eurusd", "gold"}), std::optional<int>(900));
    QCOMPARE(f.feed.refreshSeconds({"gold", "btc", "eurusd"}), std::optional<int>(60));
    QCOMPARE(f.feed.refreshSeconds({"unrouted"}), std::nullopt);
    QCOMPARE(f.upstream.requests(), 0);

    // Routes are checked against their sources when the feed is built.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             LiveFeed(sourcesAt(f.upstream.origin()), {{"x", {"ecb", "EURUSD", 1}}},
                                      std::make_shared<CurlFetcher>(1000ms, 1024)));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             LiveFeed(sourcesAt(f.upstream.origin()), {{"x", {"nowhere", "X", 1}}},
                                      std::make_shared<CurlFetcher>(1000ms, 1024)));
}

void TestLiveFeed::serviceAnswersLiveQuotes()
{
    FakeUpstream upstream;
    serveRecordedAnswers(upstream, 100ms);
    QTemporaryDir dir;
    ServiceOptions options;
    options.host = "127.0.0.1";
    options.port = 0;
    options.databasePath = (dir.path() + QStringLiteral("/service.sqlite3")).toStdString();
    options.rateLimitRequests = 0;
    options.threads = 24;
    options.maxConnectionsPerAddress = 32; // twenty clients on one address
    auto feed = std::make_shared<LiveFeed>(sourcesAt(upstream.origin()), testRoutes(),
                                           std::make_shared<CurlFetcher>(2000ms, 1 << 20));
    feed->start();
    // Waits up to 10 s for every source's first success, so the answers below carry prices.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::ranges::all_of(feed->health(), [](const auto& h) { return h.sinceLastSuccess.has_value(); }),
        10000);
    MarketDataServer server(options, feed);
    // Port 0 lets the system choose a port; bind returns the one in use.
    const int port = server.bind();
    std::thread serving([&] { server.run(); });

    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    std::mutex bodyMutex;
    std::string lastBody;
    // Twenty clients ask at once; each 200 answer counts, and the last body is kept for the checks
    // below.
    for (int i = 0; i < 20; ++i) {
        clients.emplace_back([&, i] {
            const FetchedPage page =
                fetchPage("http://127.0.0.1:" + std::to_string(port) + "/api/v1/app/bootstrap",
                          {"Authorization: Bearer " + defaultToken(),
                           "X-Peltra-Install-Id: install-" + std::to_string(i),
                           "X-Peltra-Selected-Instruments: btc,eurusd,gold,tin"});
            if (page.status == 200) {
                ++answered;
                std::lock_guard lock(bodyMutex);
                lastBody = page.body;
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    server.stop();
    serving.join();

    QCOMPARE(answered.load(), 20);
    // Still only the three background fetches, because bootstrap answers read the feed and ask no
    // source.
    QCOMPARE(upstream.requests(), 3);
    const QJsonObject body = jsonObject(lastBody);
    // 60 is the shortest interval among btc, eurusd and gold; tin has no route.
    QCOMPARE(body.value(QStringLiteral("nextClientRefreshSeconds")).toInt(), 60);
    const QJsonArray quotes = body.value(QStringLiteral("quotes")).toArray();
    QCOMPARE(quotes.size(), 4);
    const QJsonObject btc = quotes.at(3).toObject(); // catalogue order: gold, tin, eurusd, btc
    QCOMPARE(btc.value(QStringLiteral("id")).toString(), QStringLiteral("btc"));
    QCOMPARE(btc.value(QStringLiteral("price")).toDouble(), 67055.44);
    QCOMPARE(btc.value(QStringLiteral("fetchedAt")).toString(), QStringLiteral("2024-06-11T10:30:00Z"));
    QCOMPARE(btc.value(QStringLiteral("sourceName")).toString(), QStringLiteral("Binance"));
    const QJsonObject tin = quotes.at(1).toObject();
    QCOMPARE(tin.value(QStringLiteral("id")).toString(), QStringLiteral("tin"));
    // tin is in the catalogue but has no route, so its quote has a null price.
    QVERIFY(tin.value(QStringLiteral("price")).isNull());
}

void TestLiveFeed::requestsNeverWaitForTricklingSources()
{
    // Every source answers a byte at a time and never finishes; the fetch timeout is far away.
    FakeUpstream upstream;
    // Each path sends one byte every 200 ms against a 60 s fetch timeout, so the fetches stay open
    // for the whole test.
    for (const std::string& path : {kTickerPath, kRatesPath, kQuotesPath}) {
        FakeUpstream::Answer trickle;
        trickle.tricklePerByte = 200ms;
        upstream.answer(path, trickle);
    }
    QTemporaryDir dir;
    ServiceOptions options;
    options.host = "127.0.0.1";
    options.port = 0;
    options.databasePath = (dir.path() + QStringLiteral("/service.sqlite3")).toStdString();
    options.rateLimitRequests = 0;
    auto feed = std::make_shared<LiveFeed>(sourcesAt(upstream.origin()), testRoutes(),
                                           std::make_shared<CurlFetcher>(60000ms, 1 << 20));
    feed->start();
    // Waits until all three fetches are under way before any client asks.
    QTRY_COMPARE(upstream.trickling(), 3);

    MarketDataServer server(options, feed);
    const int port = server.bind();
    std::thread serving([&] { server.run(); });
    int answered = 0;
    // Sequential requests, each answered at once with null prices because no source has finished.
    for (int i = 0; i < 8; ++i) {
        const FetchedPage page = fetchPage(
            "http://127.0.0.1:" + std::to_string(port) + "/api/v1/app/bootstrap",
            {"Authorization: Bearer " + defaultToken(), "X-Peltra-Install-Id: trickled-" + std::to_string(i),
             "X-Peltra-Selected-Instruments: btc,eurusd,gold"});
        if (page.status == 200) {
            ++answered;
            for (const QJsonValue quote : jsonObject(page.body).value(QStringLiteral("quotes")).toArray()) {
                QVERIFY(quote.toObject().value(QStringLiteral("price")).isNull());
            }
        }
    }
    server.stop();
    serving.join();
    QCOMPARE(answered, 8);
    QCOMPARE(upstream.requests(), 3); // the requests asked no source

    // Stopping cancels the fetches under way rather than waiting for them.
    QElapsedTimer timer;
    timer.start();
    feed->stop();
    // The time is printed, not checked; the trickle count below shows the connections were
    // dropped.
    qInfo("the feed stopped %lld ms after it was asked to, with three fetches trickling", timer.elapsed());
    QTRY_COMPARE(upstream.trickling(), 0);
    // health still lists all three sources after the feed stops.
    QCOMPARE(feed->health().size(), std::size_t(3));
}

void TestLiveFeed::reloadedFeedKeepsQuotesAndSchedule()
{
    FeedFixture f;
    serveRecordedAnswers(f.upstream);
    f.feed.refreshDue();
    QCOMPARE(f.upstream.requests(), 3);

    // The same sources in a new configuration: the quotes stay and nothing is asked before it is due.
    LiveFeed reloaded(sourcesAt(f.upstream.origin()), testRoutes(),
                      std::make_shared<CurlFetcher>(2000ms, 1 << 20), {}, f.clock.function(),
                      f.log.function());
    // adopt takes over quotes and schedule from a feed with the same sources, so refreshDue asks
    // nothing yet and btc keeps its price.
    reloaded.adopt(f.feed);
    reloaded.refreshDue();
    QCOMPARE(reloaded.quote("btc", kNow).price, std::optional<double>(67055.44));
    QCOMPARE(f.upstream.requests(), 3);
    f.clock.advance(60s);
    // After 60 s the ticker schedule carried over from the first feed makes the ticker due.
    reloaded.refreshDue();
    QCOMPARE(f.upstream.requests(), 4);

    // A source moved elsewhere starts afresh.
    FakeUpstream elsewhere;
    serveRecordedAnswers(elsewhere);
    LiveFeed moved(sourcesAt(elsewhere.origin()), testRoutes(),
                   std::make_shared<CurlFetcher>(2000ms, 1 << 20), {}, f.clock.function(), f.log.function());
    // These sources point at another origin, so nothing carries over and all three are asked
    // afresh.
    moved.adopt(reloaded);
    QVERIFY(!moved.quote("btc", kNow).price);
    moved.refreshDue();
    QCOMPARE(elsewhere.requests(), 3);
}

void TestLiveFeed::refusesImplausibleValues_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("instrument");
    QTest::addColumn<bool>("priced");        // the instrument keeps a price
    QTest::addColumn<bool>("previousClose"); // and a previous close
    QTest::addColumn<QString>("logged");

    // Builds a one-item batch quote answer with the given price and previous close.
    const auto fmp = [](const char* symbol, const char* price, const char* close) {
        return QByteArray("[{\"symbol\":\"") + symbol + "\",\"price\":" + price +
               ",\"previousClose\":" + close + ",\"timestamp\":1718101793}]";
    };
    // Builds a rates document for one day with USD and JPY euro rates; usdjpy is the JPY rate over
    // the USD rate.
    const auto ecb = [](const char* usd, const char* jpy) {
        return QByteArray("<Cube><Cube time='2024-06-11'><Cube currency='USD' rate='") + usd +
               "'/><Cube currency='JPY' rate='" + jpy + "'/></Cube></Cube>";
    };
    const QString quotes = QString::fromStdString(kQuotesPath);
    const QString rates = QString::fromStdString(kRatesPath);
    QTest::newRow("ordinary price") << quotes << fmp("GCUSD", "2321.4", "2330.1") << "gold" << true << true
                                    << QString();
    // A price of 1e308 is refused, and the previous close goes with it.
    QTest::newRow("price of 1e308") << quotes << fmp("GCUSD", "1e308", "2330.1") << "gold" << false << false
                                    << "price of GCUSD is 1e+308";
    // 1e10 times the copper factor of about 2204.6 is near 2.2e13; the quote is refused and the
    // log shows the raw 1e+10.
    QTest::newRow("price overflowing the unit's scale")
        << quotes << fmp("HGUSD", "1e10", "4.5") << "copper" << false << false << "price of HGUSD is 1e+10";
    // A tiny previous close is dropped while the price stays.
    QTest::newRow("previous close of 1e-300")
        << quotes << fmp("GCUSD", "2321.4", "1e-300") << "gold" << true << false << "previousClose of GCUSD";
    // 1e-300 / 1.0744 is about 9.3e-301, far too close to zero to be a price.
    QTest::newRow("cross rate of almost zero")
        << rates << ecb("1.0744", "1e-300") << "usdjpy" << false << false << "rate of USD/JPY";
    // 1e300 / 1e-9 = 1e309, which is past the double range, becomes infinity and is logged as inf.
    QTest::newRow("cross rate overflowing")
        << rates << ecb("1e-9", "1e300") << "usdjpy" << false << false << "rate of USD/JPY is inf";
}

void TestLiveFeed::refusesImplausibleValues()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, instrument);
    QFETCH(bool, priced);
    QFETCH(bool, previousClose);
    QFETCH(QString, logged);

    FeedFixture f;
    // Only the path under test is set up; instruments of the other sources are not checked.
    f.upstream.answer(path.toStdString(), {200, body.toStdString(), "application/json", 0ms, {}});
    // Two rounds an hour apart: 3600 s covers every source's interval, so the bad answer is
    // fetched and refused twice.
    for (int i = 0; i < 2; ++i) {
        f.feed.refreshDue();
        const FeedQuote quote = f.feed.quote(instrument.toStdString(), kNow);
        QCOMPARE(quote.price.has_value(), priced);
        QCOMPARE(quote.previousClose.has_value(), previousClose);
        if (quote.price) {
            // Any price that is kept must be finite and positive.
            QVERIFY(std::isfinite(*quote.price) && *quote.price > 0);
        }
        f.clock.advance(3600s);
    }
    // Logged once, naming the field and symbol, however often the source sends it.
    if (!logged.isEmpty()) {
        // Despite two refusals, exactly one line names the field and symbol and one line calls the
        // value implausible.
        QCOMPARE(f.log.containing(logged.toStdString()), 1);
        QCOMPARE(f.log.containing("not a plausible price"), 1);
    } else {
        QCOMPARE(f.log.containing("not a plausible price"), 0);
    }
}

QTEST_GUILESS_MAIN(TestLiveFeed)
#include "tst_livefeed.moc"
