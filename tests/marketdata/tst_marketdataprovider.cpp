/*
 * Runs MarketDataProvider's bootstrap fetch and symbol search against a LocalHttpServer that
 * records every request and answers as told. The tests check the headers the provider sends, how
 * each status and body becomes the user-facing error text, how redirects and unusable URL schemes
 * are handled, the idle and total timeouts, and the reuse of a connection opened ahead. Most tests
 * build a provider from an AppIdentity and an environment from environmentWith, run one coroutine
 * to completion with runTask, and then inspect the text of the failure or the recorded requests.
 * Static helpers for the base URL, the token and the rate-limit text are tested without a server.
 */
#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "marketdata/MarketDataProvider.h"
#include "net/AppError.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// Sent as the X-Peltra-Install-Id header; several tests compare the recorded header with its UTF-8
// bytes.
const QString installID = u"11111111-2222-3333-4444-555555555555"_s;

// Leaving version and build unset yields "Dev" and "local" in the headers, as
// developerBuildHeaders checks.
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
    // Only std::exception is caught; anything else escapes and fails the test. A failure whose
    // description is empty looks the same as success here, which is why searchStatusRules catches
    // directly.
    try {
        runTask(std::move(task));
    } catch (const std::exception& error) {
        return errorDescription(error);
    }
    return QString();
}

// A well-formed bootstrap body naming one instrument, "gold"; every test that expects success on
// the bootstrap path answers with it.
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
    void unusableAnswers_data();
    void unusableAnswers();
    void redirects_data();
    void redirects();
    void controlCharactersAreNeverSent_data();
    void controlCharactersAreNeverSent();
    void encodedBasePathStaysEncoded();
    void decodingErrorPassesThrough();
    void connectionRefused();
    void requestUsesConnectionOpenedAhead();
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
    MarketDataProvider provider(identity(u"1.4.2"_s, u"37"_s),
                                environmentWith({{u"QUAYLINE_APP_API_TOKEN"_s, u"tok"_s}}));
    // An empty selection set sends no selection header, as the last check confirms.
    runTask(provider.fetchPayload(server.baseURL(), installID, {}));

    QCOMPARE(server.requests().size(), 1);
    const LocalHttpServer::Request& request = server.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, QByteArray("/api/v1/app/bootstrap"));
    // User-Agent is the app name, then the version and the build in parentheses; the token from
    // QUAYLINE_APP_API_TOKEN goes out as a Bearer Authorization header.
    QCOMPARE(request.header("User-Agent"), QByteArray("Quayline/1.4.2 (37)"));
    QCOMPARE(request.header("X-Peltra-App-Version"), QByteArray("1.4.2"));
    QCOMPARE(request.header("X-Peltra-App-Build"), QByteArray("37"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
    QCOMPARE(request.header("X-Peltra-Install-Id"), installID.toUtf8());
    QVERIFY(!request.hasHeader("X-Peltra-Selected-Instruments"));
}

void TestMarketDataProvider::developerBuildHeaders()
{
    LocalHttpServer server;
    server.respondWith({200, validBootstrap});
    MarketDataProvider provider(identity(std::nullopt, std::nullopt), environmentWith({}));
    runTask(provider.fetchPayload(server.baseURL(), installID, {}));
    const LocalHttpServer::Request& request = server.requests().first();
    QCOMPARE(request.header("User-Agent"), QByteArray("Quayline/Dev (local)"));
    QCOMPARE(request.header("X-Peltra-App-Version"), QByteArray("Dev"));
    QCOMPARE(request.header("X-Peltra-App-Build"), QByteArray("local"));
}

void TestMarketDataProvider::selectionHeader_data()
{
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QByteArray>("header");

    // Ids are sorted by code point, so upper case sorts before lower case: 'B' is below 'a', hence
    // "Brent,aluminium,gold".
    QTest::newRow("sorted by code point") << QStringList{u"b"_s, u"a"_s, u"c"_s} << QByteArray("a,b,c");
    QTest::newRow("upper case first")
        << QStringList{u"gold"_s, u"aluminium"_s, u"Brent"_s} << QByteArray("Brent,aluminium,gold");
    // No escaping is applied, so the id "x,y" cannot be told apart from two ids in the header.
    QTest::newRow("comma inside an id is sent as is") << QStringList{u"x,y"_s, u"a"_s} << QByteArray("a,x,y");
    // Ids holding CR, LF or BEL are dropped rather than sent, so no header line can be injected
    // through the selection.
    QTest::newRow("id with a control character is left out")
        << QStringList{u"a"_s, u"b\r\nX-Injected: 1"_s, u"c\u0007"_s} << QByteArray("a");

    // The service takes at most 256 ids and 4096 bytes: the smallest ids that fit are sent.
    const auto numbered = [](int count, const QString& stem) {
        QStringList ids;
        for (int i = 0; i < count; ++i)
            ids.append(stem + u"%1"_s.arg(i, 3, 10, QChar(u'0')));
        return ids;
    };
    // Builds the expected header from the first count ids in list order, which is also their
    // sorted order.
    const auto header = [](const QStringList& ids, int count) {
        QByteArrayList sent;
        for (int i = 0; i < count; ++i)
            sent.append(ids[i].toUtf8());
        return sent.join(',');
    };
    const QStringList many = numbered(300, u"id"_s);
    // 300 ids stop at the 256-id cap before the byte cap matters.
    QTest::newRow("300 ids send the first 256") << many << header(many, 256);
    // Each id is 63 bytes: 64 ids with 63 commas take 4095 bytes, and a 65th would need 4159, so
    // 64 are sent.
    const QStringList longIDs = numbered(100, QString(60, u'x'));
    QTest::newRow("long ids stop at 4096 bytes") << longIDs << header(longIDs, 64);
    // One byte over: the separators count, and the largest id is left out.
    QStringList overByOne = numbered(63, QString(60, u'y'));
    overByOne.append(QString(63, u'y') + u"zz"_s);
    QTest::newRow("one byte over 4096 leaves the largest id out") << overByOne << header(overByOne, 63);
    // Chopping one character brings the total to exactly 4096, which is still allowed.
    overByOne.last().chop(1);
    QTest::newRow("exactly 4096 bytes are all sent") << overByOne << header(overByOne, 64);
    // The limit is in UTF-8 bytes: 30 ids of 73 characters fit as text, but not as bytes.
    const QStringList accented = numbered(30, QString(70, u'\u00E9'));
    QTest::newRow("bytes of accented ids") << accented << header(accented, 28);
}

void TestMarketDataProvider::selectionHeader()
{
    QFETCH(QStringList, selection);
    QFETCH(QByteArray, header);
    LocalHttpServer server;
    server.respondWith({200, validBootstrap});
    MarketDataProvider provider(identity(std::nullopt, std::nullopt), environmentWith({}));
    // Passing a set drops the input order, so the order in the header can only come from the
    // provider's sort.
    runTask(provider.fetchPayload(server.baseURL(), installID,
                                  QSet<QString>(selection.begin(), selection.end())));
    QCOMPARE(server.requests().first().header("X-Peltra-Selected-Instruments"), header);
}

void TestMarketDataProvider::bootstrapStatusRules_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message"); // empty: success

    const QString requestFailed = u"Request failed for %1/api/v1/app/bootstrap"_s;
    QTest::newRow("200") << 200 << validBootstrap << QString();
    // On bootstrap, only a 403 with a text "message" shows that text; every other failure gets the
    // generic "Request failed for" line naming the full URL.
    QTest::newRow("403 with message")
        << 403 << QByteArray(R"({"message":"Install blocked."})") << u"Install blocked."_s;
    QTest::newRow("403 without message") << 403 << QByteArray(R"({"error":"x"})") << requestFailed;
    QTest::newRow("403 message not text") << 403 << QByteArray(R"({"message":3})") << requestFailed;
    // The directional embedding, override and isolate controls are stripped from the server's
    // text, but the right-to-left mark at the end is kept.
    QTest::newRow("403 message with bidirectional controls")
        << 403 << QByteArray(R"({"message":"Install \u202Eblocked\u202C for \u2066now\u2069.\u200F"})")
        << u"Install blocked for now.\u200F"_s;
    // A 9000-byte body is past the limit up to which error bodies are read, so even a valid 403
    // message falls back to the generic text.
    QTest::newRow("403 body past the error limit")
        << 403 << R"({"message":")" + QByteArray(9000, 'x') + R"("})" << requestFailed;
    // retryAfterSeconds is turned into whole minutes, rounding down with a minimum of one: 59 s
    // gives 1, 150 s gives 2 and 3600 s gives 60.
    QTest::newRow("429 59 seconds") << 429 << QByteArray(R"({"retryAfterSeconds":59})")
                                    << u"Next refresh available in 1 min."_s;
    QTest::newRow("429 150 seconds") << 429 << QByteArray(R"({"retryAfterSeconds":150})")
                                     << u"Next refresh available in 2 min."_s;
    QTest::newRow("429 3600 seconds")
        << 429 << QByteArray(R"({"retryAfterSeconds":3600})") << u"Next refresh available in 60 min."_s;
    QTest::newRow("429 negative") << 429 << QByteArray(R"({"retryAfterSeconds":-5})")
                                  << u"Next refresh available in 1 min."_s;
    // A value beyond the integer range is clamped to the largest signed 64-bit value instead of
    // overflowing.
    QTest::newRow("429 huge") << 429 << QByteArray(R"({"retryAfterSeconds":1e300})")
                              << u"Next refresh available in 9223372036854775807 min."_s;
    QTest::newRow("429 not the rate-limit record") << 429 << QByteArray("slow down") << requestFailed;
    QTest::newRow("429 body past the error limit")
        << 429 << R"({"retryAfterSeconds":60,"pad":")" + QByteArray(9000, 'x') + R"("})" << requestFailed;
    // A 500 shows the generic text even though its body has a message.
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
    // Rows holding %1 get the live server address filled in, since the port is only known once the
    // server is running.
    const QString expected = message.contains(u"%1"_s) ? message.arg(server.baseURL().toString()) : message;
    QCOMPARE(failureOf(provider.fetchPayload(server.baseURL(), installID, {})), expected);
}

void TestMarketDataProvider::searchStatusRules_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");

    // On search, a message from a 400 or 403 is shown; a null or absent message, an oversized
    // body, HTML or a 429 all give "Symbol search failed.", with no rate-limit wording.
    QTest::newRow("400 with message")
        << 400 << QByteArray(R"({"message":"Query too short."})") << u"Query too short."_s;
    // An empty message string gives an empty description rather than the fallback text.
    QTest::newRow("400 with empty message") << 400 << QByteArray(R"({"message":""})") << QString();
    QTest::newRow("400 message null")
        << 400 << QByteArray(R"({"message":null})") << u"Symbol search failed."_s;
    QTest::newRow("400 message absent") << 400 << QByteArray(R"({})") << u"Symbol search failed."_s;
    QTest::newRow("400 message with bidirectional controls")
        << 400 << QByteArray(R"({"message":"\u202Dtoo\u202A short\u2067"})") << u"too short"_s;
    QTest::newRow("400 body past the error limit")
        << 400 << R"({"message":")" + QByteArray(9000, 'x') + R"("})" << u"Symbol search failed."_s;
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
    // MarketDataError is caught directly so that an empty description is still seen as a failure,
    // and QFAIL catches a search that wrongly succeeds.
    try {
        runTask(provider.searchSymbols(server.baseURL(), installID, u"go"_s));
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
    // The base ends in "/base/"; the recorded target shows the API path appended once, with no
    // doubled slash.
    const QList<Instrument> results = runTask(
        provider.searchSymbols(QUrl(server.baseURL().toString() + u"/base/"_s), installID, u"S&P 500+"_s));
    QCOMPARE(results.size(), 2);
    // Results keep the server's order: b was sent first and stays first.
    QCOMPARE(results[0].id, u"b"_s);
    const LocalHttpServer::Request& request = server.requests().first();
    // The query is percent-encoded: & becomes %26, the space %20 and + %2B, so none can be read as
    // a query separator.
    QCOMPARE(request.target, QByteArray("/base/api/v1/app/symbol-search?q=S%26P%20500%2B"));
    QVERIFY(!request.hasHeader("X-Peltra-Selected-Instruments"));
    QCOMPARE(request.header("X-Peltra-Install-Id"), installID.toUtf8());
}

void TestMarketDataProvider::unusableAnswers_data()
{
    QTest::addColumn<QString>("base"); // "server", "data", "file" or "missing file"
    QTest::addColumn<bool>("search");
    QTest::addColumn<QString>("message");

    const QString invalid = QString::fromLatin1(MarketDataProvider::invalidResponseMessage);
    const QString tooLarge = u"The server's response is larger than 2 MB and was not read."_s;
    // Builds eight rows, four for each of bootstrap and search.
    for (const bool search : {false, true}) {
        const char* request = search ? "search" : "bootstrap";
        QTest::addRow("%s from a data: URL", request) << u"data"_s << search << invalid;
        QTest::addRow("%s from a file: URL", request) << u"file"_s << search << invalid;
        QTest::addRow("%s from a missing file", request) << u"missing file"_s << search << invalid;
        // Only the row with a server reaches the size limit; the other three are refused for their
        // URL scheme before anything is read.
        QTest::addRow("%s past the size limit", request) << u"server"_s << search << tooLarge;
    }
}

void TestMarketDataProvider::unusableAnswers()
{
    QFETCH(QString, base);
    QFETCH(bool, search);
    QFETCH(QString, message);
    LocalHttpServer server;
    // Valid JSON all the way, so that only the size can fail it.
    server.respondWith({200, R"({"results":[]})" + QByteArray(2 * 1024 * 1024, ' ')});
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(u"api/v1/app"_s));
    // The files hold valid answers at the paths the provider would ask for, so a file: URL fails
    // for its scheme and not for missing or bad content.
    for (const char* name : {"bootstrap", "symbol-search"}) {
        QFile file(folder.filePath(u"api/v1/app/"_s + QLatin1StringView(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(search ? QByteArray(R"({"results":[]})") : validBootstrap);
    }
    QUrl url = server.baseURL();
    // The default is the server's own address, used by the size-limit row.
    if (base == u"data"_s)
        url = QUrl(u"data:application/json,%7B%7D"_s);
    else if (base == u"file"_s)
        url = QUrl::fromLocalFile(folder.path());
    else if (base == u"missing file"_s)
        url = QUrl::fromLocalFile(folder.filePath(u"missing"_s));
    MarketDataProvider provider(identity(std::nullopt, std::nullopt), environmentWith({}));
    const QString failure = search ? failureOf(provider.searchSymbols(url, installID, u"go"_s))
                                   : failureOf(provider.fetchPayload(url, installID, {}));
    QCOMPARE(failure, message);
}

void TestMarketDataProvider::redirects_data()
{
    QTest::addColumn<bool>("sameOrigin");
    QTest::addColumn<bool>("search");
    QTest::addColumn<QString>("message"); // empty: success; %1 is the first server's address

    QTest::newRow("bootstrap moved to another port")
        << false << false << u"Request failed for %1/api/v1/app/bootstrap"_s;
    QTest::newRow("search moved to another port") << false << true << u"Symbol search failed."_s;
    QTest::newRow("bootstrap moved within the origin") << true << false << QString();
    QTest::newRow("search moved within the origin") << true << true << QString();
}

void TestMarketDataProvider::redirects()
{
    QFETCH(bool, sameOrigin);
    QFETCH(bool, search);
    QFETCH(QString, message);
    // Both servers answer at /moved/...; the first one sends everything else there.
    LocalHttpServer first;
    LocalHttpServer other;
    // Answers search with one instrument and anything else with the valid bootstrap.
    const auto answer = [](const LocalHttpServer::Request& request) {
        if (request.target.contains("symbol-search"))
            return LocalHttpServer::Response{200, R"({"results":[)" + Wire::instrument(u"a"_s) + "]}"};
        return LocalHttpServer::Response{200, validBootstrap};
    };
    other.setHandler(answer);
    // Same-origin rows redirect to the first server itself; the others redirect to the second
    // server, which is on another port.
    const QByteArray destination = (sameOrigin ? first : other).baseURL().toEncoded();
    // Any target already under /moved is answered; every other target gets a 302 to the
    // destination with /moved and the original target appended.
    first.setHandler([&](const LocalHttpServer::Request& request) {
        if (request.target.startsWith("/moved"))
            return answer(request);
        LocalHttpServer::Response moved{302, {}};
        moved.headers = {{"Location", destination + "/moved" + request.target}};
        return moved;
    });
    MarketDataProvider provider(identity(std::nullopt, std::nullopt),
                                environmentWith({{u"QUAYLINE_APP_API_TOKEN"_s, u"secret"_s}}));
    const QString failure = search ? failureOf(provider.searchSymbols(first.baseURL(), installID, u"go"_s))
                                   : failureOf(provider.fetchPayload(first.baseURL(), installID, {u"a"_s}));
    // A redirect to another origin is not followed and gives the usual failure text; the
    // same-origin rows expect no failure.
    QCOMPARE(failure, message.arg(first.baseURL().toString()));
    // The token, the install id and the selection never reach another origin.
    QCOMPARE(other.requests().size(), 0);
    // A followed redirect makes two requests on the first server, and the second one still carries
    // the token.
    QCOMPARE(first.requests().size(), sameOrigin ? 2 : 1);
    if (sameOrigin)
        QCOMPARE(first.requests().last().header("Authorization"), QByteArray("Bearer secret"));
}

void TestMarketDataProvider::controlCharactersAreNeverSent_data()
{
    QTest::addColumn<QString>("installID");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("header");

    QTest::newRow("install id with CR LF")
        << u"ABC\r\nX-Injected: 1"_s << u"tok"_s << u"X-Peltra-Install-Id"_s;
    // A tab counts as a control character too, as does DEL in the token row below.
    QTest::newRow("install id with a tab") << u"ABC\tD"_s << u"tok"_s << u"X-Peltra-Install-Id"_s;
    QTest::newRow("token with a line feed") << installID << u"tok\nX-Injected: 1"_s << u"Authorization"_s;
    QTest::newRow("token with DEL") << installID << u"tok\u007F"_s << u"Authorization"_s;
}

void TestMarketDataProvider::controlCharactersAreNeverSent()
{
    QFETCH(QString, installID);
    QFETCH(QString, token);
    QFETCH(QString, header);
    LocalHttpServer server;
    server.respondWith({200, validBootstrap});
    MarketDataProvider provider(identity(std::nullopt, std::nullopt),
                                environmentWith({{u"QUAYLINE_APP_API_TOKEN"_s, token}}));
    const QString expected =
        u"The request was not sent: its %1 header holds a control character."_s.arg(header);
    // Both request kinds refuse the same header with the same text, naming the header.
    QCOMPARE(failureOf(provider.fetchPayload(server.baseURL(), installID, {})), expected);
    QCOMPARE(failureOf(provider.searchSymbols(server.baseURL(), installID, u"go"_s)), expected);
    // The refusal happens before connecting, so the server records nothing.
    QCOMPARE(server.requests().size(), 0);
}

void TestMarketDataProvider::encodedBasePathStaysEncoded()
{
    LocalHttpServer server;
    // A 404 makes both calls fail, so the recorded targets can be checked for both paths.
    server.respondWith({404, {}});
    MarketDataProvider provider(identity(std::nullopt, std::nullopt), environmentWith({}));
    const QUrl base(server.baseURL().toString() + u"/tenant%2Fone/"_s);
    QCOMPARE(failureOf(provider.fetchPayload(base, installID, {})),
             u"Request failed for %1/tenant%2Fone/api/v1/app/bootstrap"_s.arg(server.baseURL().toString()));
    QCOMPARE(failureOf(provider.searchSymbols(base, installID, u"go"_s)), u"Symbol search failed."_s);
    QCOMPARE(server.requests().at(0).target, QByteArray("/tenant%2Fone/api/v1/app/bootstrap"));
    QCOMPARE(server.requests().at(1).target, QByteArray("/tenant%2Fone/api/v1/app/symbol-search?q=go"));
}

void TestMarketDataProvider::decodingErrorPassesThrough()
{
    LocalHttpServer server;
    // A 204 with an empty body cannot be decoded; the DecodingError reaches the caller as that
    // type rather than as a MarketDataError.
    server.respondWith({204, QByteArray()});
    MarketDataProvider provider(identity(std::nullopt, std::nullopt), environmentWith({}));
    QVERIFY_THROWS_EXCEPTION(DecodingError, runTask(provider.fetchPayload(server.baseURL(), installID, {})));
}

void TestMarketDataProvider::connectionRefused()
{
    // The server only exists inside the block to reserve a free port; once it is destroyed nothing
    // listens there, and the connection is refused.
    quint16 port = 0;
    {
        LocalHttpServer closed;
        port = static_cast<quint16>(closed.baseURL().port());
    }
    MarketDataProvider provider(identity(std::nullopt, std::nullopt), environmentWith({}));
    const QUrl url(u"http://127.0.0.1:%1"_s.arg(port));
    try {
        runTask(provider.fetchPayload(url, installID, {}));
        QFAIL("a refused connection must throw");
    } catch (const TransportError& error) {
        // The failure comes as a TransportError of kind Connection with a non-empty description.
        QCOMPARE(error.kind(), TransportError::Kind::Connection);
        QVERIFY(!error.description().isEmpty());
    }
}

void TestMarketDataProvider::requestUsesConnectionOpenedAhead()
{
    LocalHttpServer server;
    server.respondWith({200, validBootstrap});
    MarketDataProvider provider(identity(std::nullopt, std::nullopt), environmentWith({}));
    // connectAhead opens a connection to the base without sending a request.
    provider.connectAhead(server.baseURL());
    // The connection opens at once and carries nothing until a request is made.
    QTRY_COMPARE(server.connections(), 1);
    // Waiting a little longer shows that the open connection is not used to send anything on its
    // own.
    QTest::qWait(50);
    QVERIFY(server.requests().isEmpty());

    const BootstrapAnswer payload = runTask(provider.fetchPayload(server.baseURL(), installID, {}));
    QVERIFY(!payload.instruments.isEmpty());
    QCOMPARE(server.requests().size(), 1);
    // The fetch goes over the connection already open, so the count stays at one.
    QCOMPARE(server.connections(), 1);
}

void TestMarketDataProvider::idleServerHitsRequestTimeout()
{
    LocalHttpServer server;
    LocalHttpServer::Response silent;
    silent.mode = LocalHttpServer::Response::Mode::Silent;
    server.respondWith(silent);
    MarketDataProvider provider(
        identity(std::nullopt, std::nullopt), environmentWith({}), systemClock(),
        HttpTimeouts{std::chrono::milliseconds(300), std::chrono::milliseconds(5000)});
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(failureOf(provider.fetchPayload(server.baseURL(), installID, {})), u"The request timed out."_s);
    // The idle timeout is 300 ms, so a silent server should fail well before the 5000 ms total;
    // 4000 ms leaves room for a slow machine.
    QVERIFY2(timer.elapsed() < 4000, "the idle timeout, not the total one, must end the exchange");
}

void TestMarketDataProvider::tricklingServerHitsResourceTimeout()
{
    LocalHttpServer server;
    LocalHttpServer::Response trickle{200, {}};
    trickle.mode = LocalHttpServer::Response::Mode::Trickle;
    // A byte every 50 ms keeps restarting the 400 ms idle timer, so only the 1200 ms total can end
    // the exchange.
    trickle.trickleIntervalMs = 50;
    server.respondWith(trickle);
    MarketDataProvider provider(
        identity(std::nullopt, std::nullopt), environmentWith({}), systemClock(),
        HttpTimeouts{std::chrono::milliseconds(400), std::chrono::milliseconds(1200)});
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(failureOf(provider.fetchPayload(server.baseURL(), installID, {})), u"The request timed out."_s);
    // 1100 rather than 1200 leaves slack for the timer.
    QVERIFY2(timer.elapsed() >= 1100, "bytes kept arriving, so only the total timeout may end the exchange");
}

void TestMarketDataProvider::baseURL_data()
{
    QTest::addColumn<QString>("primary");   // "-" means unset
    QTest::addColumn<QString>("secondary"); // "-" means unset
    QTest::addColumn<QString>("expected");  // empty: the built-in origin; "!NAME": refused, naming NAME

    // "-" leaves a variable unset, while QString() sets it to an empty value; both fall through to
    // the next source.
    QTest::newRow("neither set") << u"-"_s << u"-"_s << QString();
    // QUAYLINE_API_BASE_URL takes precedence over PELTRA_API_BASE_URL.
    QTest::newRow("primary wins") << u"http://a.test"_s << u"http://b.test"_s << u"http://a.test"_s;
    QTest::newRow("unparsable primary falls through")
        << u"http://exa mple.test"_s << u"https://b.test/x"_s << u"https://b.test/x"_s;
    QTest::newRow("empty primary falls through") << QString() << u"http://b.test"_s << u"http://b.test"_s;
    // When neither value parses, the built-in origin is used, checked only to be valid with an
    // empty or root path.
    QTest::newRow("both unparsable") << u"::"_s << u"%zz"_s << QString();
    // A value that parses but has no scheme is refused outright instead of falling through, and
    // the error names the variable that holds it.
    QTest::newRow("scheme-less primary is refused")
        << u"example.com"_s << u"https://b.test"_s << u"!QUAYLINE_API_BASE_URL"_s;
    QTest::newRow("scheme-less secondary is refused")
        << u"-"_s << u"example.com/api"_s << u"!PELTRA_API_BASE_URL"_s;
    QTest::newRow("encoded path stays encoded")
        << u"https://a.test/x%2Fy"_s << u"-"_s << u"https://a.test/x%2Fy"_s;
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
    if (expected.startsWith(u'!')) {
        try {
            // environmentWith returns a callable; serverBaseURL reads the environment that calling
            // it yields.
            MarketDataProvider::serverBaseURL(environmentWith(variables)());
            QFAIL("a base URL without a scheme must be refused");
        } catch (const MarketDataError& error) {
            // Only the start of the error is compared: the variable name followed by " is set to
            // ".
            QVERIFY2(error.description().startsWith(expected.mid(1) + u" is set to "_s),
                     qPrintable(error.description()));
        }
        return;
    }
    const QUrl url = MarketDataProvider::serverBaseURL(environmentWith(variables)());
    if (expected.isEmpty()) {
        QVERIFY(url.isValid());
        QVERIFY(url.path().isEmpty() || url.path() == u"/"_s);
    } else {
        QCOMPARE(url.toString(), expected);
    }
}

void TestMarketDataProvider::token_data()
{
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QString>("secondary");
    QTest::addColumn<bool>("builtIn");
    QTest::addColumn<QString>("expected");

    // QUAYLINE_APP_API_TOKEN is used first; an empty value falls through to PELTRA_APP_API_TOKEN,
    // and two empty values give the built-in token.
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
    // The built-in token is checked only for its length, never for its content.
    if (builtIn)
        QCOMPARE(token.size(), 46);
    else
        QCOMPARE(token, expected);
}

void TestMarketDataProvider::rateLimitMinutes_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("message");
    // 90 s is 1.5 minutes, which rounds down to 1; zero and NaN also give the one-minute floor.
    QTest::newRow("90 s") << 90.0 << u"Next refresh available in 1 min."_s;
    QTest::newRow("0 s") << 0.0 << u"Next refresh available in 1 min."_s;
    QTest::newRow("not a number") << std::nan("") << u"Next refresh available in 1 min."_s;
    // An infinite wait is clamped like a huge one, to the largest signed 64-bit value.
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
