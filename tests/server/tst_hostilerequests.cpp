/*
 * Sends malformed, oversized and ambiguous raw HTTP requests to one running service and checks the
 * status, headers and JSON message of each refusal. The helpers build requests as byte strings.
 * rawExchange or plain send and recv put them on a socket, and the replies are parsed into a
 * RawResponse. Every slot talks to the same m_service, so the last two slots check that earlier
 * refusals left a stored selection unchanged and that the service still answers normally.
 */
#include "ServiceHarness.h"
#include "store/SqliteInstallStore.h"

#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

using namespace quayline::server;
using namespace quayline::server::testing;

namespace {

// Builds a complete HTTP/1.1 request with Host and the harness bearer token. extraHeaders must end
// each line with CRLF. Content-Length is added only for a non-empty body, so rows that supply
// their own Content-Length with an empty body carry only theirs.
QByteArray request(const QByteArray& method, const QByteArray& target, const QByteArray& extraHeaders = {},
                   const QByteArray& body = {})
{
    QByteArray text = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    text += "Authorization: Bearer " + QByteArray::fromStdString(defaultToken()) + "\r\n";
    text += extraHeaders;
    if (!body.isEmpty()) {
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    // The blank line ends the head; the body follows it unchanged.
    return text + "\r\n" + body;
}

QByteArray bootstrapWith(const QByteArray& headers)
{
    // Uses a fixed, well-formed install id so that only the headers under test can cause a
    // refusal.
    return request("GET", "/api/v1/app/bootstrap", "X-Peltra-Install-Id: HOSTILE-1\r\n" + headers);
}

} // namespace

class TestHostileRequests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answersWithClearClientErrors_data();
    void answersWithClearClientErrors();
    void refusesAmbiguousHeads_data();
    void refusesAmbiguousHeads();
    void stopsReadingPastTheLimits_data();
    void stopsReadingPastTheLimits();
    void refusedSelectionLeavesStoredOneAlone();
    void smuggledRequestIsNeverRead();
    void stillServesAfterwards();

private:
    // One service serves every slot and row, so database state carries over from one test to the
    // next.
    ServiceHarness m_service;
};

void TestHostileRequests::answersWithClearClientErrors_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("expectedStatus"); // 0: the connection is closed without an answer

    // The 150 filler lines, plus Host, Authorization and the install id, make 153 header lines;
    // the row expects 431.
    QByteArray manyHeaders;
    for (int i = 0; i < 150; ++i) {
        manyHeaders += "X-Filler-" + QByteArray::number(i) + ": x\r\n";
    }
    // One "a" plus 300 ",a" gives 301 items in 601 bytes, well under 4 KiB, so only the item count
    // can be the reason for the refusal.
    QByteArray manyItems = "a";
    for (int i = 0; i < 300; ++i) {
        manyItems += ",a";
    }

    QTest::newRow("unknown path") << request("GET", "/api/v1/app/nothing") << 404;
    QTest::newRow("path with trailing slash") << request("GET", "/api/v1/app/bootstrap/") << 404;
    QTest::newRow("POST with a body")
        << request("POST", "/api/v1/app/bootstrap", {}, "selection=gold") << 405;
    QTest::newRow("DELETE") << request("DELETE", "/api/v1/app/update?platform=linux") << 405;
    QTest::newRow("OPTIONS") << request("OPTIONS", "/api/v1/app/symbol-search?q=gold") << 405;
    QTest::newRow("method no one knows") << request("BREW", "/api/v1/app/bootstrap") << 405;
    QTest::newRow("request line without version") << QByteArray("GET /api/v1/app/bootstrap\r\n\r\n") << 400;
    // Binary bytes that are not an HTTP request line, followed by a blank line; the expected 0
    // means no status line comes back.
    QTest::newRow("TLS handshake on the plain port")
        << QByteArray::fromHex("160301020001000001fc0303") + QByteArray("\r\n\r\n") << 0;
    // The 9000-byte query alone passes the 8 KiB (8192-byte) limit.
    QTest::newRow("URI over 8 KiB") << request("GET", "/api/v1/app/symbol-search?q=" + QByteArray(9000, 'a'))
                                    << 414;
    QTest::newRow("header line over 8 KiB")
        << bootstrapWith("X-Filler: " + QByteArray(9000, 'a') + "\r\n") << 431;
    QTest::newRow("too many headers") << bootstrapWith(manyHeaders) << 431;
    // A 102400-byte body expects 413, where the small POST above gets 405, so the size limit
    // decides first.
    QTest::newRow("body over the payload limit")
        << request("POST", "/api/v1/app/bootstrap", {}, QByteArray(100 * 1024, 'x')) << 413;
    QTest::newRow("selection with a control character")
        << bootstrapWith("X-Peltra-Selected-Instruments: gold,\x01silver\r\n") << 400;
    QTest::newRow("selection with DEL")
        << bootstrapWith("X-Peltra-Selected-Instruments: gold\x7f\r\n") << 400;
    // The value "gold," plus 5000 bytes is 5005 bytes, over 4096.
    QTest::newRow("selection over 4 KiB")
        << bootstrapWith("X-Peltra-Selected-Instruments: gold," + QByteArray(5000, 'g') + "\r\n") << 400;
    QTest::newRow("selection with too many items")
        << bootstrapWith("X-Peltra-Selected-Instruments: " + manyItems + "\r\n") << 400;
    QTest::newRow("selection header twice") << bootstrapWith("X-Peltra-Selected-Instruments: gold\r\n"
                                                             "X-Peltra-Selected-Instruments: btc\r\n")
                                            << 400;
    QTest::newRow("install id with path characters")
        << request("GET", "/api/v1/app/bootstrap", "X-Peltra-Install-Id: ../../etc/passwd\r\n") << 400;
    QTest::newRow("install id with SQL")
        << request("GET", "/api/v1/app/bootstrap", "X-Peltra-Install-Id: x'); DROP TABLE installs;--\r\n")
        << 400;
    QTest::newRow("install id over 64 characters")
        << request("GET", "/api/v1/app/bootstrap", "X-Peltra-Install-Id: " + QByteArray(65, 'A') + "\r\n")
        << 400;

    // Each Authorization row differs from the well-formed last row only in the bytes around the
    // token, and each expects 400 rather than 200.
    const QByteArray searchLine = "GET /api/v1/app/symbol-search?q=gold HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const QByteArray token = QByteArray::fromStdString(defaultToken());
    QTest::newRow("Bearer and two spaces") << searchLine + "Authorization: Bearer  " + token + "\r\n\r\n"
                                           << 400;
    QTest::newRow("Bearer and a tab") << searchLine + "Authorization: Bearer\t" + token + "\r\n\r\n" << 400;
    QTest::newRow("token and a trailing space") << searchLine + "Authorization: Bearer " + token + " \r\n\r\n"
                                                << 400;
    QTest::newRow("token with a comma") << searchLine + "Authorization: Bearer " + token + ",x\r\n\r\n"
                                        << 400;
    QTest::newRow("Authorization twice")
        << searchLine + "Authorization: Bearer " + token + "\r\nAuthorization: Bearer " + token + "\r\n\r\n"
        << 400;
    QTest::newRow("well-formed request") << searchLine + "Authorization: Bearer " + token + "\r\n\r\n" << 200;
}

void TestHostileRequests::answersWithClearClientErrors()
{
    QFETCH(QByteArray, raw);
    QFETCH(int, expectedStatus);

    const RawResponse response = rawExchange(m_service.port(), raw.toStdString());
    QCOMPARE(response.status, expectedStatus);
    // Only answers produced by the service's own code carry the JSON body and headers checked
    // below.
    if (expectedStatus == 0 || expectedStatus == 200 ||
        QTest::currentDataTag() == QByteArrayLiteral("request line without version")) {
        return; // refused by the HTTP parser before the request reaches the service's own code
    }
    QCOMPARE(response.header("Content-Type"), std::string("application/json"));
    const QJsonValue message = jsonObject(response.body).value(QStringLiteral("message"));
    QVERIFY2(message.isString() && !message.toString().isEmpty(), response.body.c_str());
    if (expectedStatus == 405) {
        // Every 405 names the methods the endpoints accept.
        QCOMPARE(response.header("Allow"), std::string("GET, HEAD"));
    }
}

void TestHostileRequests::refusesAmbiguousHeads_data()
{
    // What one parser takes one way and a proxy in front of it another.
    QTest::addColumn<QByteArray>("raw");

    QTest::newRow("Content-Length twice, conflicting")
        << bootstrapWith("Content-Length: 0\r\nContent-Length: 60\r\n");
    QTest::newRow("Content-Length twice, equal")
        << bootstrapWith("Content-Length: 0\r\nContent-Length: 0\r\n");
    QTest::newRow("Content-Length beside chunked")
        << bootstrapWith("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n";
    // The explicit length 30 keeps the embedded NUL: 21 bytes of header name, then ABC, NUL, DEF
    // and CRLF. Without it the literal would end at the NUL.
    QTest::newRow("NUL in the install id")
        << request("GET", "/api/v1/app/bootstrap", QByteArray("X-Peltra-Install-Id: ABC\0DEF\r\n", 30));
    // A line starting with whitespace continues the previous header (obsolete line folding).
    QTest::newRow("folded install id")
        << request("GET", "/api/v1/app/bootstrap", "X-Peltra-Install-Id: ABC\r\n DEF\r\n");
    QTest::newRow("folded last header")
        << request("GET", "/api/v1/app/bootstrap", "X-Peltra-Install-Id:\r\n\tABC\r\n");
    QTest::newRow("bare LF line ends")
        << QByteArray(
               "GET /api/v1/app/symbol-search?q=gold HTTP/1.1\nHost: 127.0.0.1\nAuthorization: Bearer ") +
               QByteArray::fromStdString(defaultToken()) + "\n\n";
    QTest::newRow("space in a header name") << bootstrapWith("X Filler: x\r\n");
    QTest::newRow("control character in a header value") << bootstrapWith("X-Filler: a\x01b\r\n");
    QTest::newRow("HTTP/1.1 without Host")
        << QByteArray("GET /api/v1/app/update?platform=linux HTTP/1.1\r\n\r\n");
}

void TestHostileRequests::refusesAmbiguousHeads()
{
    QFETCH(QByteArray, raw);

    const RawResponse response = rawExchange(m_service.port(), raw.toStdString());
    // Every ambiguous head gets 400, whatever the reason.
    QCOMPARE(response.status, 400);
    // The refusal ends the connection, so that nothing after the head is read as another request.
    QCOMPARE(response.header("Connection"), std::string("close"));
    if (QTest::currentDataTag() != QByteArrayLiteral("HTTP/1.1 without Host")) { // refused by the HTTP parser
        QVERIFY2(!jsonObject(response.body).value(QStringLiteral("message")).toString().isEmpty(),
                 response.body.c_str());
    }
}

void TestHostileRequests::stopsReadingPastTheLimits_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("repeated"); // sent again and again after start

    QTest::newRow("endless short header lines")
        << QByteArray("GET /api/v1/app/bootstrap HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        << QByteArray("X-A: b\r\n");
    QTest::newRow("endless chunked body")
        << bootstrapWith("Transfer-Encoding: chunked\r\n")
        << QByteArray("1000\r\n") + QByteArray(4096, 'x') + QByteArray("\r\n");
}

void TestHostileRequests::stopsReadingPastTheLimits()
{
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, repeated);

    // The service must stop reading as soon as a limit is crossed, not take in everything first.
    const int fd = connectTo(m_service.port());
    QVERIFY(fd >= 0);
    // The head goes out in full before the flood starts.
    QCOMPARE(::send(fd, start.constData(), static_cast<std::size_t>(start.size()), MSG_NOSIGNAL),
             ssize_t(start.size()));
    // Builds a block of roughly 64 KiB. "X-A: b\r\n" is 8 bytes, giving 8192 copies; the 4104-byte
    // chunk gives 15 copies, 61560 bytes. max guards against a piece longer than 64 KiB.
    const QByteArray block = repeated.repeated(std::max<qsizetype>(1, 64 * 1024 / repeated.size()));
    // Offers 64 MiB; the check below allows less than a quarter of it, 16 MiB.
    constexpr qint64 kOffered = 64LL * 1024 * 1024;
    qint64 sent = 0;
    while (sent < kOffered) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE, so
        // the loop ends and the test goes on.
        const ssize_t n = ::send(fd, block.constData(), static_cast<std::size_t>(block.size()), MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += n;
    }
    ::close(fd);
    // What the kernel buffers on both ends may pass, but not the whole offer.
    QVERIFY2(sent < kOffered / 4, qPrintable(QStringLiteral("%1 bytes were taken").arg(sent)));
}

void TestHostileRequests::refusedSelectionLeavesStoredOneAlone()
{
    // First stores "gold" for KEEPER through a normal request.
    QCOMPARE(m_service.bootstrap("KEEPER", std::string("gold"))->status, 200);
    // Reads the database directly, so the service's answers are not needed to see the stored
    // state.
    SqliteInstallStore store(m_service.databasePath());
    const std::size_t installs = store.installCount();

    // A control character in the selection must be refused before anything about KEEPER is
    // written.
    const RawResponse refused = rawExchange(
        m_service.port(), request("GET", "/api/v1/app/bootstrap",
                                  "X-Peltra-Install-Id: KEEPER\r\nX-Peltra-Selected-Instruments: \x02\r\n")
                              .toStdString());
    QCOMPARE(refused.status, 400);
    QCOMPARE(*store.selection("KEEPER"), std::vector<std::string>{"gold"});
    // No install may be added by the refused request either.
    QCOMPARE(store.installCount(), installs);
}

void TestHostileRequests::smuggledRequestIsNeverRead()
{
    // A proxy that takes the last Content-Length sends this as one request; read by the first, its body
    // would be a second request.
    const QByteArray smuggled = request("GET", "/api/v1/app/update?platform=linux");
    // Two Content-Length headers: 0 first, then the exact length of the smuggled request that
    // follows the head.
    const QByteArray head =
        bootstrapWith("Content-Length: 0\r\nContent-Length: " + QByteArray::number(smuggled.size()) + "\r\n");
    const int fd = connectTo(m_service.port());
    QVERIFY(fd >= 0);
    // A ten-second receive timeout lets the read loop end even if the service keeps the connection
    // open.
    const timeval patience{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    const QByteArray both = head + smuggled;
    QCOMPARE(::send(fd, both.constData(), static_cast<std::size_t>(both.size()), MSG_NOSIGNAL),
             ssize_t(both.size()));
    std::string received;
    char buffer[4096];
    // Reads until the service closes the connection, an error occurs or the timeout passes.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    QCOMPARE(parseResponse(received).status, 400);
    // Searching from offset 1 skips the first status line, so any second response, which would
    // mean the smuggled request was served, fails the test.
    QCOMPARE(received.find("HTTP/1.1", 1), std::string::npos);
}

void TestHostileRequests::stillServesAfterwards()
{
    // A new install with its own selection shows that normal bootstrap still works after all the
    // refusals.
    const auto result = m_service.bootstrap("AFTERWARDS", std::string("btc"));
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    QCOMPARE(stringList(jsonObject(result->body).value(QStringLiteral("selectedInstrumentIds"))),
             QStringList{QStringLiteral("btc")});
}

QTEST_GUILESS_MAIN(TestHostileRequests)
#include "tst_hostilerequests.moc"
