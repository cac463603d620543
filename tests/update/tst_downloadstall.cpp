// An update download ends when its bytes stop coming, never because it takes long: the stall is
// measured by a clock the test moves, not by the wall clock.

#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "net/AppError.h"
#include "net/HttpSession.h"

#include <QTest>
#include <chrono>
#include <memory>

using namespace quayline;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
constexpr HttpTimeouts downloadTimeouts{30s, 120s};

// A session whose stalls are measured by `now`, looked at every 10 ms.
std::unique_ptr<HttpSession> sessionWithClock(const std::shared_ptr<std::chrono::milliseconds>& now)
{
    auto session = std::make_unique<HttpSession>(downloadTimeouts);
    session->setStallClock([now] { return *now; }, 10ms);
    return session;
}
} // namespace

class TestDownloadStall : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void steadyBytesOutlastTheOldTotal();
    void aStallEndsTheDownload();
    void theSizeCapStays();
};

void TestDownloadStall::steadyBytesOutlastTheOldTotal()
{
    LocalHttpServer server;
    LocalHttpServer::Response trickle;
    trickle.mode = LocalHttpServer::Response::Mode::Trickle;
    trickle.contentType = "application/octet-stream";
    trickle.trickleIntervalMs = 5;
    server.respondWith(trickle);
    const auto now = std::make_shared<std::chrono::milliseconds>(0ms);
    const auto session = sessionWithClock(now);

    // Each byte comes 10 s after the one before: 60 of them take 600 s, five times the old total.
    QByteArray received;
    const int status =
        runTask(session->download(QNetworkRequest(server.baseURL().resolved(QUrl(u"/archive"_s))), 1'000'000,
                                  [&](const QByteArray& chunk) {
                                      *now += 10s * chunk.size();
                                      received += chunk;
                                      return received.size() < 60;
                                  }));
    QCOMPARE(status, 200);
    QCOMPARE(received.size(), 60);
    QVERIFY(*now >= 600s);
}

void TestDownloadStall::aStallEndsTheDownload()
{
    LocalHttpServer server;
    LocalHttpServer::Response silent;
    silent.mode = LocalHttpServer::Response::Mode::Silent;
    server.respondWith(silent);
    const auto now = std::make_shared<std::chrono::milliseconds>(0ms);
    const auto session = sessionWithClock(now);

    QCoro::Task<int> download =
        session->download(QNetworkRequest(server.baseURL().resolved(QUrl(u"/archive"_s))), 1'000'000,
                          [](const QByteArray&) { return true; });
    QTRY_COMPARE(server.requests().size(), 1);
    // 30 s without a byte is within the limit; a moment past it ends the download.
    *now = 30s;
    QTest::qWait(50);
    QVERIFY(!download.isReady());
    *now = 30s + 1ms;
    QTRY_VERIFY(download.isReady());
    try {
        runTask(std::move(download));
        QFAIL("a stalled download ended without an error");
    } catch (const TransportError& error) {
        QCOMPARE(error.description(), TransportError::timedOut().description());
    }
}

void TestDownloadStall::theSizeCapStays()
{
    LocalHttpServer server;
    LocalHttpServer::Response trickle;
    trickle.mode = LocalHttpServer::Response::Mode::Trickle; // announces 100000 bytes
    trickle.contentType = "application/octet-stream";
    server.respondWith(trickle);
    const auto now = std::make_shared<std::chrono::milliseconds>(0ms);
    const auto session = sessionWithClock(now);
    try {
        runTask(session->download(QNetworkRequest(server.baseURL().resolved(QUrl(u"/archive"_s))), 1000,
                                  [](const QByteArray&) { return true; }));
        QFAIL("a body past the cap was taken");
    } catch (const TransportError& error) {
        QCOMPARE(error.kind(), TransportError::Kind::TooLarge);
    }
}

QTEST_GUILESS_MAIN(TestDownloadStall)
#include "tst_downloadstall.moc"
