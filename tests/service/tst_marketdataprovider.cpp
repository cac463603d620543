/*
 * Tests the market data provider against a local HTTP server that answers with one canned response
 * and records each request. The tests cover the headers built from the app identity and the
 * environment, the sorted selection header, how each status becomes the error text a user sees,
 * timeouts, refused connections, and how the base URL, the token and the rate-limit message are
 * chosen. Each test makes its own server and provider, and runTask drives a coroutine to its
 * result or lets what it threw reach the caller. Table-driven tests pair a _data method listing
 * the rows with a test method that fetches them.
 */
#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "service/AppError.h"
#include "service/MarketDataProvider.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// A fixed id in UUID form, expected back unchanged in the install-id header.
const QString installID = u"11111111-2222-3333-4444-555555555555"_s;

// Passing nullopt for both version and build makes a developer build, whose headers use fixed
// placeholder values.
AppIdentity identity(std::optional<QString> version, std::optional<QString> build)
{
    AppIdentity id;
    id.version = std::move(version);
    id.build = std::move(build);
    id.bundleIdentifier = u"app.quayline"_s;
    return id;
}

// Runs a task and returns the user-facing text of what it threw, or an empty text.
template <typename T> QString failureOf(QCoro::Task<T>&& task)
{
    // Only std::exception subclasses are caught. A task that ends normally yields an empty text,
    // which the tables read as success.
    try {
        runTask(std::move(task));
    } catch (const std::exception& error) {
        return errorDescription(error);
    }
    return QString();
}

// A well-formed bootstrap body built by the Wire helpers, used wherever a fetch must succeed.
const QByteArray validBootstrap = Wire::bootstrap({Wire::instrument(u"gold"_s)}, {}, {u"gold"_s});
} // namespace

class TestMarketDataProvider : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void commonHeaders();
    void developerBuildHeaders();
    void selectionHeader_data();
    void selectionHeader();
    void bootstrapStatusRules_data();
    void bootstrapStatusRules();
    void searchStatusRules_data();
    void searchStatusRules();
    void searchSendsQueryAndNoSelection();
    void decodingErrorPassesThrough();
    void connectionRefused();
    void idleServerHitsRequestTimeout();
    void tricklingServerHitsResourceTimeout();
    void baseURL_data();
    void baseURL();
    void token_data();
    void token();
    void rateLimitMinutes_data();
    void rateLimitMinutes();
};

void TestMarketDataProvider::commonHeaders()
{
    LocalHttpServer server;
    server.respondWith({200, validBootstrap});
    // The token comes from the environment and is sent in Bearer form; the user agent combines
    // version and build as name/version (build).
    MarketDataProvider provider(identity(u"1.4.2"_s, u"37"_s),
                                environmentWith({{u"QUAYLINE_APP_API_TOKEN"_s, u"tok"_s}}));
    runTask(provider.fetchPayload(server.baseUrl(), installID, {}));

    // One fetch must send exactly one request.
    QCOMPARE(server.requests().size(), 1);
    const LocalHttpServer::Request& request = server.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, QByteArray("/api/v1/app/bootstrap"));
    QCOMPARE(request.header("User-Agent"), QByteArray("Quayline/1.4.2 (37)"));
    QCOMPARE(request.header("X-Peltra-App-Version"), QByteArray("1.4.2"));
    QCOMPARE(request.header("X-Peltra-App-Build"), QByteArray("37"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
    QCOMPARE(request.header("X-Peltra-Install-Id"), installID.toUtf8());
    // An empty selection sends no selection header at all, not an empty one.
    QVERIFY(!request.hasHeader("X-Peltra-Selected-Instruments"));
}

void TestMarketDataProvider::developerBuildHeaders()
{
    LocalHttpServer server;
    server.respondWith({200, validBootstrap});
    // With no version or build, the headers fall back to Dev and local.
    MarketDataProvider provider(identity(std::nullopt, std::nullopt), environmentWith({}));
    runTask(provider.fetchPayload(server.baseUrl(), installID, {}));
    const LocalHttpServer::Request& request = server.requests().first();
    QCOMPARE(request.header("User-Agent"), QByteArray("Quayline/Dev (local)"));
    QCOMPARE(request.header("X-Peltra-App-Version"), QByteArray("Dev"));
    QCOMPARE(request.header("X-Peltra-App-Build"), QByteArray("local"));
}

void TestMarketDataProvider::selectionHeader_data()
{
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QByteArray>("header");

    // Ids are sorted by UTF-16 code point, so upper case comes first ('B' is 0x42, 'a' is 0x61); a
    // comma inside an id is not escaped, so x,y reads like two ids on the wire.
    QTest::newRow("sorted by code point") << QStringList{u"b"_s, u"a"_s, u"c"_s} << QByteArray("a,b,c");
    QTest::newRow("upper case first")
        << QStringList{u"gold"_s, u"aluminium"_s, u"Brent"_s} << QByteArray("Brent,aluminium,gold");
    QTest::newRow("comma inside an id is sent as is") << QStringList{u"x,y"_s, u"a"_s} << QByteArray("a,x,y");
}

void TestMarketDataProvider::selectionHeader()
{
    QFETCH(QStringList, selection);
    QFETCH(QByteArray, header);
    LocalHttpServer server;
    server.respondWith({200, validBootstrap});
    MarketDataProvider provider(identity(std::nullopt, std::nullopt), environmentWith({}));
    runTask(provider.fetchPayload(server.baseUrl(), installID,
                                  QSet<QString>(selection.begin(), selection.end())));
    QCOMPARE(server.requests().first().header("X-Peltra-Selected-Instruments"), header);
}

void TestMarketDataProvider::bootstrapStatusRules_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message"); // empty: success

    // Messages holding %1 expect the server's base URL in its place.
    const QString requestFailed = u"Request failed for %1/api/v1/app/bootstrap"_s;
    QTest::newRow("200") << 200 << validBootstrap << QString();
    // A 403 shows the server's message only when it is a text; otherwise the generic
    // request-failed text is used.
    QTest::newRow("403 with message")
        << 403 << QByteArray(R"({"message":"Install blocked."})") << u"Install blocked."_s;
    QTest::newRow("403 without message") << 403 << QByteArray(R"({"error":"x"})") << requestFailed;
    QTest::newRow("403 message not text") << 403 << QByteArray(R"({"message":3})") << requestFailed;
    // The remainder is dropped and the result is at least one: 59 s gives 0, raised to 1; 150 s
    // gives 2; 3600 s gives 60; -5 s gives 1.
    QTest::newRow("429 59 seconds") << 429 << QByteArray(R"({"retryAfterSeconds":59})")
                                    << u"Next refresh available in 1 min."_s;
    QTest::newRow("429 150 seconds") << 429 << QByteArray(R"({"retryAfterSeconds":150})")
                                     << u"Next refresh available in 2 min."_s;
    QTest::newRow("429 3600 seconds")
        << 429 << QByteArray(R"({"retryAfterSeconds":3600})") << u"Next refresh available in 60 min."_s;
    QTest::newRow("429 negative") << 429 << QByteArray(R"({"retryAfterSeconds":-5})")
                                  << u"Next refresh available in 1 min."_s;
    // 1e300 seconds is beyond any integer; the expected count is the largest signed 64-bit value,
    // so the minutes are clamped rather than overflowed.
    QTest::newRow("429 huge") << 429 << QByteArray(R"({"retryAfterSeconds":1e300})")
                              << u"Next refresh available in 9223372036854775807 min."_s;
    // Anything else, including a 500 that carries a message, ends in the generic request-failed
    // text.
    QTest::newRow("429 not the rate-limit record") << 429 << QByteArray("slow down") << requestFailed;
    QTest::newRow("500") << 500 << QByteArray(R"({"message":"boom"})") << requestFailed;
    QTest::newRow("404") << 404 << QByteArray() << requestFailed;
}

void TestMarketDataProvider::bootstrapStatusRules()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    LocalHttpServer server;
    server.respondWith({status, body});
    MarketDataProvider provider(identity(std::nullopt, std::nullopt), environmentWith({}));
    // The base URL changes with the server's port on each run, so it is filled in only here.
    const QString expected = message.contains(u"%1"_s) ? message.arg(server.baseUrl().toString()) : message;
    QCOMPARE(failureOf(provider.fetchPayload(server.baseUrl(), installID, {})), expected);
}

void TestMarketDataProvider::searchStatusRules_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");

    // Search passes a text message through for any failing status, and an empty message gives an
    // empty description.
    QTest::newRow("400 with message")
        << 400 << QByteArray(R"({"message":"Query too short."})") << u"Query too short."_s;
    QTest::newRow("400 with empty message") << 400 << QByteArray(R"({"message":""})") << QString();
    // A null, missing or non-JSON message, or a rate-limit body, gives the fixed search-failed
    // text.
    QTest::newRow("400 message null")
        << 400 << QByteArray(R"({"message":null})") << u"Symbol search failed."_s;
    QTest::newRow("400 message absent") << 400 << QByteArray(R"({})") << u"Symbol search failed."_s;
    QTest::newRow("500 html") << 500 << QByteArray("<html>oops</html>") << u"Symbol search failed."_s;
    QTest::newRow("403 with message") << 403 << QByteArray(R"({"message":"Denied."})") << u"Denied."_s;
    QTest::newRow("429 rate-limit body")
        << 429 << QByteArray(R"({"retryAfterSeconds":60})") << u"Symbol search failed."_s;
}

void TestMarketDataProvider::searchStatusRules()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    LocalHttpServer server;
    server.respondWith({status, body});
    MarketDataProvider provider(identity(std::nullopt, std::nullopt), environmentWith({}));
    try {
        runTask(provider.searchSymbols(server.baseUrl(), installID, u"go"_s));
        QFAIL("a failing status must throw");
    } catch (const MarketDataError& error) {
        QCOMPARE(error.description(), message);
    }
}

void TestMarketDataProvider::searchSendsQueryAndNoSelection()
{
    LocalHttpServer server;
    server.respondWith(
        {200, R"({"results":[)" + Wire::instrument(u"b"_s) + "," + Wire::instrument(u"a"_s) + "]}"});
    MarketDataProvider provider(identity(std::nullopt, std::nullopt), environmentWith({}));
    const QList<Instrument> results = runTask(
        provider.searchSymbols(QUrl(server.baseUrl().toString() + u"/base/"_s), installID, u"S&P 500+"_s));
    QCOMPARE(results.size(), 2);
    QCOMPARE(results[0].id, u"b"_s);
    const LocalHttpServer::Request& request = server.requests().first();
    QCOMPARE(request.target, QByteArray("/base/api/v1/app/symbol-search?q=S%26P%20500%2B"));
    QVERIFY(!request.hasHeader("X-Peltra-Selected-Instruments"));
    QCOMPARE(request.header("X-Peltra-Install-Id"), installID.toUtf8());
}

void TestMarketDataProvider::decodingErrorPassesThrough()
{
    LocalHttpServer server;
    // 204 counts as success but has nothing to decode, so the decoding error must reach the caller
    // as it is, not as a status error.
    server.respondWith({204, QByteArray()});
    MarketDataProvider provider(identity(std::nullopt, std::nullopt), environmentWith({}));
    QVERIFY_THROWS_EXCEPTION(DecodingError, runTask(provider.fetchPayload(server.baseUrl(), installID, {})));
}

void TestMarketDataProvider::connectionRefused()
{
    quint16 port = 0;
    {
        // The server is made only to get a free port and is destroyed at the end of the block, so
        // nothing listens there when the provider connects.
        LocalHttpServer closed;
        port = static_cast<quint16>(closed.baseUrl().port());
    }
    MarketDataProvider provider(identity(std::nullopt, std::nullopt), environmentWith({}));
    const QUrl url(u"http://127.0.0.1:%1"_s.arg(port));
    try {
        runTask(provider.fetchPayload(url, installID, {}));
        QFAIL("a refused connection must throw");
    } catch (const TransportError& error) {
        // The kind must be Connection, which sets a refusal apart from a timeout.
        QCOMPARE(error.kind(), TransportError::Kind::Connection);
        QVERIFY(!error.description().isEmpty());
    }
}

void TestMarketDataProvider::idleServerHitsRequestTimeout()
{
    LocalHttpServer server;
    LocalHttpServer::Response silent;
    silent.mode = LocalHttpServer::Response::Mode::Silent;
    server.respondWith(silent);
    // The first value is the idle limit and the second the total limit. The silent server sends
    // nothing, so the 300 ms idle limit should end the request well before 5000 ms, which the 4000
    // ms check confirms.
    MarketDataProvider provider(
        identity(std::nullopt, std::nullopt), environmentWith({}), systemClock(),
        HttpTimeouts{std::chrono::milliseconds(300), std::chrono::milliseconds(5000)});
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(failureOf(provider.fetchPayload(server.baseUrl(), installID, {})), u"The request timed out."_s);
    QVERIFY2(timer.elapsed() < 4000, "the idle timeout, not the total one, must end the exchange");
}

void TestMarketDataProvider::tricklingServerHitsResourceTimeout()
{
    LocalHttpServer server;
    LocalHttpServer::Response trickle{200, {}};
    trickle.mode = LocalHttpServer::Response::Mode::Trickle;
    trickle.trickleIntervalMs = 50;
    server.respondWith(trickle);
    // Data arrives every 50 ms, well within the 400 ms idle limit, so only the 1200 ms total can
    // end the exchange; the 1100 ms check leaves 100 ms for timer slack.
    MarketDataProvider provider(
        identity(std::nullopt, std::nullopt), environmentWith({}), systemClock(),
        HttpTimeouts{std::chrono::milliseconds(400), std::chrono::milliseconds(1200)});
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(failureOf(provider.fetchPayload(server.baseUrl(), installID, {})), u"The request timed out."_s);
    QVERIFY2(timer.elapsed() >= 1100, "bytes kept arriving, so only the total timeout may end the exchange");
}

void TestMarketDataProvider::baseURL_data()
{
    // The primary variable is read before the secondary one; a value that is empty or will not
    // parse as a URL is skipped, and if neither is usable the built-in origin is used.
    QTest::addColumn<QString>("primary");   // "-" means unset
    QTest::addColumn<QString>("secondary"); // "-" means unset
    QTest::addColumn<QString>("expected");  // empty: the built-in origin

    QTest::newRow("neither set") << u"-"_s << u"-"_s << QString();
    QTest::newRow("primary wins") << u"http://a.test"_s << u"http://b.test"_s << u"http://a.test"_s;
    QTest::newRow("unparsable primary falls through")
        << u"http://exa mple.test"_s << u"https://b.test/x"_s << u"https://b.test/x"_s;
    QTest::newRow("empty primary falls through") << QString() << u"http://b.test"_s << u"http://b.test"_s;
    QTest::newRow("both unparsable") << u"::"_s << u"%zz"_s << QString();
}

void TestMarketDataProvider::baseURL()
{
    QFETCH(QString, primary);
    QFETCH(QString, secondary);
    QFETCH(QString, expected);
    std::map<QString, QString> variables;
    if (primary != u"-"_s)
        variables[u"QUAYLINE_API_BASE_URL"_s] = primary;
    if (secondary != u"-"_s)
        variables[u"PELTRA_API_BASE_URL"_s] = secondary;
    // environmentWith returns a callable; calling it gives the environment that serverBaseURL
    // reads.
    const QUrl url = MarketDataProvider::serverBaseURL(environmentWith(variables)());
    if (expected.isEmpty()) {
        // The built-in origin is not spelled out here; only its validity and its empty or root
        // path are checked.
        QVERIFY(url.isValid());
        QVERIFY(url.path().isEmpty() || url.path() == u"/"_s);
    } else {
        QCOMPARE(url.toString(), expected);
    }
}

void TestMarketDataProvider::token_data()
{
    // The token is looked up the same way: the primary variable, then the secondary one if the
    // primary is empty, then a built-in token.
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QString>("secondary");
    QTest::addColumn<bool>("builtIn");
    QTest::addColumn<QString>("expected");

    QTest::newRow("primary") << u"p"_s << u"s"_s << false << u"p"_s;
    QTest::newRow("empty primary uses secondary") << QString() << u"s"_s << false << u"s"_s;
    QTest::newRow("both empty use the built-in token") << QString() << QString() << true << QString();
}

void TestMarketDataProvider::token()
{
    QFETCH(QString, primary);
    QFETCH(QString, secondary);
    QFETCH(bool, builtIn);
    QFETCH(QString, expected);
    MarketDataProvider provider(
        identity(std::nullopt, std::nullopt),
        environmentWith({{u"QUAYLINE_APP_API_TOKEN"_s, primary}, {u"PELTRA_APP_API_TOKEN"_s, secondary}}));
    const QString token = provider.apiToken();
    QVERIFY(!token.isEmpty());
    // The built-in token is checked only by its length, so its value never appears in the test.
    if (builtIn)
        QCOMPARE(token.size(), 46);
    else
        QCOMPARE(token, expected);
}

void TestMarketDataProvider::rateLimitMinutes_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("message");
    // Zero and NaN give one minute, and infinity clamps to the largest signed 64-bit value, as
    // with the 429 rows above.
    QTest::newRow("90 s") << 90.0 << u"Next refresh available in 1 min."_s;
    QTest::newRow("0 s") << 0.0 << u"Next refresh available in 1 min."_s;
    QTest::newRow("not a number") << std::nan("") << u"Next refresh available in 1 min."_s;
    QTest::newRow("infinity") << HUGE_VAL << u"Next refresh available in 9223372036854775807 min."_s;
}

void TestMarketDataProvider::rateLimitMinutes()
{
    QFETCH(double, seconds);
    QFETCH(QString, message);
    QCOMPARE(MarketDataProvider::rateLimitMessage(seconds), message);
}

QTEST_GUILESS_MAIN(TestMarketDataProvider)
#include "tst_marketdataprovider.moc"
