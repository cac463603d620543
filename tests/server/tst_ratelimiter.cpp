/*
 * Checks the rate limiter's per-key windows against an injected clock, so time moves only when the
 * test advances now. A refused call reports the wait until its window ends, rounded up to whole
 * seconds, and a limit of zero admits every call.
 */
#include "api/RateLimiter.h"

#include <QTest>

using namespace quayline::server;
using namespace std::chrono_literals;

class TestRateLimiter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void limitsEachKeyPerWindow();
    void zeroDisablesTheLimit();
};

void TestRateLimiter::limitsEachKeyPerWindow()
{
    // The lambda captures now by reference, so each += below moves the limiter's view of time
    // without any real waiting.
    RateLimiter::Clock::time_point now{};
    RateLimiter limiter(3, 60s, [&] { return now; });

    for (int i = 0; i < 3; ++i) {
        QCOMPARE(limiter.acquire("a"), std::nullopt);
    }
    QCOMPARE(limiter.acquire("a"), std::optional(60s));
    QCOMPARE(limiter.acquire("b"), std::nullopt); // keys are independent

    // Half a second before the window opened by the first call ends; the remaining 500ms is
    // reported as 1s.
    now += 59s + 500ms;
    QCOMPARE(limiter.acquire("a"), std::optional(1s)); // rounded up, never 0
    now += 500ms;
    QCOMPARE(limiter.acquire("a"), std::nullopt); // a new window starts
    QCOMPARE(limiter.acquire("a"), std::nullopt);
    QCOMPARE(limiter.acquire("a"), std::nullopt);
    QCOMPARE(limiter.acquire("a"), std::optional(60s));

    // Refused requests do not extend the window.
    now += 30s;
    // The window opened at 60s still ends at 120s, so 30s later the wait is 30s rather than a
    // fresh 60s.
    QCOMPARE(limiter.acquire("a"), std::optional(30s));
}

void TestRateLimiter::zeroDisablesTheLimit()
{
    RateLimiter limiter(0, 60s);
    for (int i = 0; i < 1000; ++i) {
        QCOMPARE(limiter.acquire("a"), std::nullopt);
    }
}

QTEST_GUILESS_MAIN(TestRateLimiter)
#include "tst_ratelimiter.moc"
