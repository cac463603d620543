#include "ServiceHarness.h"
#include "SlotAttack.h"

#include <QElapsedTimer>
#include <QTest>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace quayline::server;
using namespace quayline::server::testing;

namespace {

const std::string kPartialHead = "GET /api/v1/app/bootstrap HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";

// True while the service keeps the connection open: nothing to read and no end of stream.
bool stillOpen(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) == 0) {
        return true;
    }
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
}

// Waits up to timeoutMs for the service to close fd; answers whether it did.
bool closedWithin(int fd, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        pollfd entry{fd, POLLIN, 50};
        if (::poll(&entry, 1, 50) > 0) {
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN)) {
                return true;
            }
        }
    }
    return false;
}

// Sends one byte of a never-ending header value to each connection every interval until stopped.
class Trickler {
public:
    Trickler(std::vector<int> fds, std::chrono::milliseconds interval)
        : m_thread([this, fds = std::move(fds), interval] {
            while (!m_stop) {
                for (const int fd : fds) {
                    ::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                ++m_rounds;
                std::this_thread::sleep_for(interval);
            }
        })
    {
    }
    // How many times every connection has been sent a byte.
    int rounds() const { return m_rounds; }
    ~Trickler()
    {
        m_stop = true;
        m_thread.join();
    }
    Trickler(const Trickler&) = delete;
    Trickler& operator=(const Trickler&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_rounds{0};
    std::thread m_thread;
};

void closeAll(const std::vector<int>& fds)
{
    for (const int fd : fds) {
        ::close(fd);
    }
}

} // namespace

class TestSlowClients : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void servesWhileManyConnectionsAreSlow();
    void closesRequestsThatMissTheDeadline();
    void limitsConnectionsPerAddress();
    void capsKeptAliveConnections_data();
    void capsKeptAliveConnections();
    void attacksLeaveSlotsForOthers();
};

void TestSlowClients::servesWhileManyConnectionsAreSlow()
{
    // One thread polls every connection: were a slow connection to hold it, no other request would be
    // answered at all.
    ServiceHarness service([](ServiceOptions& options) { options.threads = 1; });
    constexpr int kSlow = 320;
    constexpr int kAddresses = 20; // each stays within the per-address limit

    std::vector<int> idle;
    std::vector<int> trickling;
    for (int i = 0; i < kSlow; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i % kAddresses);
        const int fd = connectTo(service.port(), from.c_str());
        QVERIFY2(fd >= 0, from.c_str());
        if (i % 2 == 0) {
            idle.push_back(fd);
        } else {
            ::send(fd, kPartialHead.data(), kPartialHead.size(), MSG_NOSIGNAL);
            trickling.push_back(fd);
        }
    }
    Trickler trickler(trickling, std::chrono::milliseconds(100));
    QTRY_VERIFY(trickler.rounds() >= 2);

    // Normal requests are answered while the slow connections hold their slots: none of those is
    // answered or closed in the meantime.
    for (int i = 0; i < 5; ++i) {
        const auto result = service.bootstrap("NORMAL-CLIENT", std::string("gold"));
        QVERIFY(result);
        QCOMPARE(result->status, 200);
    }
    int held = 0;
    for (const std::vector<int>* fds : {&idle, &trickling}) {
        for (const int fd : *fds) {
            held += stillOpen(fd) ? 1 : 0;
        }
    }
    QCOMPARE(held, kSlow);
    closeAll(idle);
    closeAll(trickling);
}

void TestSlowClients::closesRequestsThatMissTheDeadline()
{
    ServiceHarness service([](ServiceOptions& options) { options.requestTimeout = std::chrono::seconds(1); });

    // A head trickled a byte at a time never goes silent, yet it must not keep its connection.
    const int trickling = connectTo(service.port());
    const int idle = connectTo(service.port());
    QVERIFY(trickling >= 0 && idle >= 0);
    ::send(trickling, kPartialHead.data(), kPartialHead.size(), MSG_NOSIGNAL);
    {
        Trickler trickler({trickling}, std::chrono::milliseconds(100));
        QVERIFY(closedWithin(trickling, 3000));
    }
    QVERIFY(closedWithin(idle, 1000));

    // A request delivered in time is answered, and its connection may carry the next one.
    const int prompt = connectTo(service.port());
    const std::string request = "GET /api/v1/app/symbol-search?q=gold HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Authorization: Bearer " +
                                defaultToken() + "\r\n\r\n";
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(::send(prompt, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
        QCOMPARE(readResponse(prompt).status, 200);
    }
    ::close(prompt);
    ::close(trickling);
    ::close(idle);
}

void TestSlowClients::limitsConnectionsPerAddress()
{
    ServiceHarness service([](ServiceOptions& options) { options.maxConnectionsPerAddress = 4; });
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(connectTo(service.port(), "127.0.0.9"));
        QVERIFY(held.back() >= 0);
    }
    const int extra = connectTo(service.port(), "127.0.0.9");
    QVERIFY(extra >= 0); // the kernel accepts; the service closes it at once
    QVERIFY(closedWithin(extra, 1000));
    for (const int fd : held) {
        QVERIFY(stillOpen(fd));
    }

    // Other addresses are served.
    const auto result = service.bootstrap("OTHER-ADDRESS");
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    ::close(extra);
    closeAll(held);
}

void TestSlowClients::capsKeptAliveConnections_data()
{
    QTest::addColumn<int>("maxRequests");
    QTest::addColumn<int>("lifetimeSeconds");
    QTest::addColumn<int>("answers");     // requests sent one after the other on one connection
    QTest::addColumn<bool>("lastCloses"); // the last answer says Connection: close and ends the connection
    QTest::addColumn<bool>("idleCloses"); // else: the idle connection is closed within 2 s (keep-alive: 5 s)

    QTest::newRow("within both caps") << 100 << 60 << 3 << false << false;
    QTest::newRow("request cap") << 3 << 60 << 3 << true << true;
    QTest::newRow("lifetime") << 100 << 1 << 2 << false << true;
}

void TestSlowClients::capsKeptAliveConnections()
{
    QFETCH(int, maxRequests);
    QFETCH(int, lifetimeSeconds);
    QFETCH(int, answers);
    QFETCH(bool, lastCloses);
    QFETCH(bool, idleCloses);

    ServiceHarness service([&](ServiceOptions& options) {
        options.maxRequestsPerConnection = static_cast<unsigned>(maxRequests);
        options.connectionLifetime = std::chrono::seconds(lifetimeSeconds);
    });
    const std::string request = "GET /api/v1/app/symbol-search?q=gold HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Authorization: Bearer " +
                                defaultToken() + "\r\n\r\n";
    const int fd = connectTo(service.port());
    QVERIFY(fd >= 0);
    for (int i = 1; i <= answers; ++i) {
        QCOMPARE(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
        const RawResponse response = readResponse(fd);
        QCOMPARE(response.status, 200);
        QCOMPARE(response.header("Connection") == "close", lastCloses && i == answers);
    }
    QCOMPARE(closedWithin(fd, 2000), idleCloses);
    ::close(fd);
}

void TestSlowClients::attacksLeaveSlotsForOthers()
{
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 4096) {
        QSKIP("this test needs 4096 open files");
    }
    ServiceHarness service;
    const std::string request = "GET /api/v1/app/symbol-search?q=gold HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Authorization: Bearer " +
                                defaultToken() + "\r\n\r\n";
    const auto addresses = [](const std::string& prefix) {
        std::vector<std::string> list;
        for (int i = 2; i <= 17; ++i) {
            list.push_back(prefix + std::to_string(i));
        }
        return list;
    };
    using namespace std::chrono_literals;
    // A thousand connections from 16 addresses each trickle whole requests, and a thousand more from 16
    // others sit idle or trickle a head that never ends; both reconnect whenever they are closed.
    SlotAttack trickled({SlotAttack::Mode::TrickledRequests, service.port(), addresses("127.0.0."), 1000,
                         8000ms, 40000ms, request});
    SlotAttack idle({SlotAttack::Mode::IdleOrTrickling,
                     service.port(),
                     addresses("127.0.1."),
                     1000,
                     8000ms,
                     40000ms,
                     {}});
    QTest::qWait(3000);

    // Clients from another address are still answered, every one (bench/slot_fairness.sh times them).
    int answered = 0;
    constexpr int kNormal = 20;
    for (int i = 0; i < kNormal; ++i) {
        answered += timedRequest(service.port(), "127.0.0.1", request, 10000ms).status == 200 ? 1 : 0;
    }
    const SlotAttack::Counts trickledCounts = trickled.stop();
    const SlotAttack::Counts idleCounts = idle.stop();
    qInfo(
        "normal requests answered: %d of %d; attack connects %ld and %ld, closed by the service %ld and %ld",
        answered, kNormal, trickledCounts.connects, idleCounts.connects, trickledCounts.closedByPeer,
        idleCounts.closedByPeer);
    QCOMPARE(answered, kNormal);
    // The per-address cap closed most of the attack's connections as they came.
    QVERIFY(trickledCounts.closedByPeer > 0 && idleCounts.closedByPeer > 0);
}

QTEST_GUILESS_MAIN(TestSlowClients)
#include "tst_slowclients.moc"
