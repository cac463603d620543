#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "menubar/MenuBarLabel.h"
#include "menubar/MenuBarTickerRenderer.h"
#include "menubar/TickerAnimation.h"
#include "state/AppState.h"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

using namespace quayline;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// A frame timer that ticks only when the test says so.
class ManualFrameTimer final : public TickerAnimation::FrameTimer {
public:
    void start(std::chrono::milliseconds every) override
    {
        interval = every;
        active = true;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    void tick()
    {
        if (active && onFrame)
            onFrame();
    }

    std::chrono::milliseconds interval{0};
    bool active = false;
};
} // namespace

// The scroll step of the ticker, the wrapping of its offset, and when its frame timer runs.
class TestTickerScroll : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void stepFollowsElapsedTime_data();
    void stepFollowsElapsedTime();
    void drawnStripMovesAtFixedSpeed_data();
    void drawnStripMovesAtFixedSpeed();
    void inactiveTickerResetsOffset();
    void wrapsAtWholeCyclesWithoutJump();
    void wrapsAtTenThousandWithoutLabel();
    void timerRunsOnlyWhileScrollingIsDrawn();
    void labelShowsTickerOnlyWhileScrolling();

private:
    // A state after one refresh, with its ticker animation on the manual clock and timer.
    std::unique_ptr<AppState> makeState();

    std::unique_ptr<LocalHttpServer> m_server;
    std::unique_ptr<TemporaryPreferences> m_preferences;
    ManualClock m_clock;
    ManualFrameTimer* m_timer = nullptr;
};

void TestTickerScroll::init()
{
    m_server = std::make_unique<LocalHttpServer>();
    m_server->respondWith({200, Wire::bootstrap({Wire::instrument(u"gold"_s), Wire::instrument(u"silver"_s)},
                                                {Wire::quote(u"gold"_s, "2345.5", "2300"),
                                                 Wire::quote(u"silver"_s, "29.125", "30")},
                                                {u"gold"_s, u"silver"_s})});
    m_preferences = std::make_unique<TemporaryPreferences>();
    m_clock = ManualClock();
}

void TestTickerScroll::cleanup()
{
    m_server.reset();
    m_preferences.reset();
}

std::unique_ptr<AppState> TestTickerScroll::makeState()
{
    AppStateDependencies dependencies = testDependencies(*m_preferences, m_server->baseURL());
    dependencies.clock = m_clock.clock();
    auto state = std::make_unique<AppState>(std::move(dependencies));
    auto timer = std::make_unique<ManualFrameTimer>();
    m_timer = timer.get();
    TickerAnimation::attach(*state, m_clock.clock(), std::move(timer));
    runTask(state->refresh());
    return state;
}

void TestTickerScroll::stepFollowsElapsedTime_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<double>("step");

    QTest::newRow("nominal 33 ms") << qint64(33) << 1.122;
    QTest::newRow("50 ms is the largest step") << qint64(50) << 1.7;
    QTest::newRow("late by two seconds is capped") << qint64(2000) << 1.7;
    QTest::newRow("no time passed") << qint64(0) << 0.0;
    QTest::newRow("clock went back") << qint64(-500) << 0.0;
}

void TestTickerScroll::stepFollowsElapsedTime()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(double, step);
    const auto state = makeState();
    TickerAnimation& ticker = TickerAnimation::of(*state);
    state->setQuoteTickerScrollEnabled(true);
    QVERIFY(ticker.isScrollActive());

    // The first step after enabling only notes the time.
    m_clock.advance(5000);
    ticker.step();
    QCOMPARE(ticker.offset(), 0.0);

    m_clock.advance(20);
    ticker.step();
    const double before = ticker.offset();
    QCOMPARE(before, 0.68);
    m_clock.advance(elapsedMs);
    ticker.step();
    QCOMPARE(ticker.offset(), before + step);
}

// The label as the strip draws it, at `ratio` device pixels per point.
static QImage drawnFrame(const MenuBarLabel& label, qreal ratio)
{
    QImage image(label.strip()->frameSize(120, ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    label.paint(painter, QPoint(0, 0));
    return image;
}

// How many device pixels `later` shows the content of `earlier` further left: the smallest shift at
// which every column that both show is the same; -1 when none up to `limit`.
static int leftwardShift(const QImage& earlier, const QImage& later, int limit)
{
    for (int shift = 0; shift <= limit && shift < earlier.width(); ++shift) {
        bool same = true;
        for (int y = 0; y < earlier.height() && same; ++y) {
            for (int x = 0; x + shift < earlier.width() && same; ++x)
                same = later.pixel(x, y) == earlier.pixel(x + shift, y);
        }
        if (same)
            return shift;
    }
    return -1;
}

void TestTickerScroll::drawnStripMovesAtFixedSpeed_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QList<int>>("frameMs");

    // Two seconds of frames: the timer's own interval, frames that come early and late (a busy
    // event loop), and frames twice as often (a second timer or a display's own pace).
    QList<int> steady(60, 33);
    QList<int> uneven;
    for (int i = 0; i < 20; ++i)
        uneven << 16 << 33 << 48 << 36;
    QList<int> doubled(120, 16);
    QTest::newRow("33 ms frames at scale 1") << qreal(1) << steady;
    QTest::newRow("33 ms frames at scale 2") << qreal(2) << steady;
    QTest::newRow("uneven frames at scale 1") << qreal(1) << uneven;
    QTest::newRow("16 ms frames at scale 1") << qreal(1) << doubled;
    QTest::newRow("16 ms frames at scale 2") << qreal(2) << doubled;
}

// The strip moves 34 points a second however often and however regularly frames come, which is 34
// device pixels a second at scale 1 and 68 at scale 2.
void TestTickerScroll::drawnStripMovesAtFixedSpeed()
{
    QFETCH(qreal, ratio);
    QFETCH(QList<int>, frameMs);
    const auto state = makeState();
    state->setQuoteTickerWidth(120);
    MenuBarLabel label(*state);
    label.setDevicePixelRatio(ratio);
    state->setQuoteTickerScrollEnabled(true);
    QVERIFY(label.isScrolling());
    m_timer->tick();
    QVERIFY(label.strip()->cycle() > 80);
    const QImage first = drawnFrame(label, ratio);

    qint64 elapsedMs = 0;
    for (const int ms : std::as_const(frameMs)) {
        m_clock.advance(ms);
        elapsedMs += ms;
        m_timer->tick();
    }
    const double seconds = double(elapsedMs) / 1000.0;
    const QImage last = drawnFrame(label, ratio);
    const int shift = leftwardShift(first, last, first.width() - 16);
    QVERIFY2(shift >= 0, "the frames do not show the same strip");
    const double pixelsPerSecond = shift / seconds;
    const double expected = TickerAnimation::pointsPerSecond * ratio;
    // Within the one device pixel that a frame's position is rounded to.
    QVERIFY2(std::abs(pixelsPerSecond - expected) <= 1.0 / seconds,
             qPrintable(u"%1 px/s, expected %2"_s.arg(pixelsPerSecond).arg(expected)));
}

void TestTickerScroll::inactiveTickerResetsOffset()
{
    const auto state = makeState();
    TickerAnimation& ticker = TickerAnimation::of(*state);
    state->setQuoteTickerScrollEnabled(true);
    ticker.step();
    m_clock.advance(40);
    ticker.step();
    QVERIFY(ticker.offset() > 0);

    state->setQuoteTickerScrollEnabled(false);
    QCOMPARE(ticker.offset(), 0.0);
    m_clock.advance(40);
    ticker.step();
    QCOMPARE(ticker.offset(), 0.0);

    // Enabled again: starts from zero and the first step moves nothing, however long it has been.
    state->setQuoteTickerScrollEnabled(true);
    m_clock.advance(40);
    ticker.step();
    QCOMPARE(ticker.offset(), 0.0);
}

void TestTickerScroll::wrapsAtWholeCyclesWithoutJump()
{
    const auto state = makeState();
    TickerAnimation& ticker = TickerAnimation::of(*state);
    MenuBarLabel label(*state);
    label.setDevicePixelRatio(2);
    state->setQuoteTickerScrollEnabled(true);
    QVERIFY(label.isScrolling());
    const double cycle = label.strip()->cycle();
    const double wrap = MenuBarTickerRenderer::wrapLength(cycle);
    QCOMPARE(ticker.wrapLength(), wrap);
    QVERIFY(wrap <= 10000 && wrap > 10000 - cycle);

    ticker.step();
    bool wrapped = false;
    double previous = 0;
    for (int step = 0; step < 7000 && !wrapped; ++step) {
        m_clock.advance(50);
        ticker.step();
        const double offset = ticker.offset();
        QVERIFY(offset >= 0 && offset < wrap);
        // Where the strip is drawn moves by exactly one step, across the wrap too.
        const double moved = std::fmod(std::fmod(offset, cycle) - std::fmod(previous, cycle) + cycle, cycle);
        QVERIFY2(std::abs(moved - 1.7) < 1e-6, qPrintable(u"offset %1 after %2"_s.arg(offset).arg(previous)));
        wrapped = offset < previous;
        previous = offset;
    }
    QVERIFY(wrapped);
}

void TestTickerScroll::wrapsAtTenThousandWithoutLabel()
{
    const auto state = makeState();
    TickerAnimation& ticker = TickerAnimation::of(*state);
    state->setQuoteTickerScrollEnabled(true);
    ticker.step();
    double previous = 0;
    for (int step = 0; step < 7000; ++step) {
        m_clock.advance(50);
        ticker.step();
        if (ticker.offset() < previous)
            break;
        previous = ticker.offset();
    }
    QVERIFY(previous > 9998);
    QCOMPARE(ticker.offset(), std::fmod(previous + 1.7, 10000.0));
}

void TestTickerScroll::timerRunsOnlyWhileScrollingIsDrawn()
{
    const auto state = makeState();
    TickerAnimation& ticker = TickerAnimation::of(*state);
    QSignalSpy offsets(&ticker, &TickerAnimation::offsetChanged);
    // Scrolling off: no timer at all, not even a slow one.
    QVERIFY(!ticker.isRunning());

    state->setQuoteTickerScrollEnabled(true);
    QVERIFY(ticker.isRunning());
    QCOMPARE(m_timer->interval, 33ms);
    m_timer->tick();
    m_clock.advance(33);
    m_timer->tick();
    QCOMPARE(ticker.offset(), 1.122);
    QCOMPARE(offsets.size(), 1);

    // While nothing draws the moving image, the timer stops and the offset stays where it was.
    ticker.setDrawn(false);
    QVERIFY(!ticker.isRunning());
    m_clock.advance(33);
    m_timer->tick();
    QCOMPARE(ticker.offset(), 1.122);
    ticker.setDrawn(true);
    QVERIFY(ticker.isRunning());

    // A change of the state that leaves scrolling on keeps the timer and the offset.
    state->setQuoteTickerWidth(200);
    QVERIFY(ticker.isRunning());
    QCOMPARE(ticker.offset(), 1.122);

    state->setQuoteTickerScrollEnabled(false);
    QVERIFY(!ticker.isRunning());
    QCOMPARE(ticker.offset(), 0.0);
}

void TestTickerScroll::labelShowsTickerOnlyWhileScrolling()
{
    QLocale::setDefault(QLocale(u"en_US"_s));
    const auto state = makeState();
    TickerAnimation& ticker = TickerAnimation::of(*state);
    MenuBarLabel label(*state);
    label.setDevicePixelRatio(2);
    QSignalSpy updates(&label, &MenuBarLabel::updated);

    QVERIFY(!label.isScrolling());
    QCOMPARE(label.accessibleText(), u"GOLD $2,346"_s);
    const QSizeF still = label.image().deviceIndependentSize();
    QVERIFY(still.width() < 120 && still.height() <= 18);

    state->setQuoteTickerWidth(150.4);
    state->setQuoteTickerScrollEnabled(true);
    QVERIFY(label.isScrolling());
    QCOMPARE(label.accessibleText(), ticker.text());
    QCOMPARE(label.image().deviceIndependentSize(), QSizeF(150, 18));
    QCOMPARE(label.image().devicePixelRatio(), 2.0);

    // Each step redraws the frame, from the strip made when scrolling began.
    const TickerStrip* strip = label.strip();
    const QImage first = label.image();
    updates.clear();
    ticker.step();
    m_clock.advance(33);
    ticker.step();
    QCOMPARE(updates.size(), 1);
    QCOMPARE(label.strip(), strip);
    QVERIFY(label.image() != first);

    // Without an image to show, steps cost nothing and only the text is kept.
    label.setDrawsImage(false);
    updates.clear();
    m_clock.advance(33);
    ticker.step();
    QCOMPARE(updates.size(), 0);
    QVERIFY(label.image().isNull());

    state->setQuoteTickerScrollEnabled(false);
    QVERIFY(!label.isScrolling());
    QCOMPARE(label.accessibleText(), u"GOLD $2,346"_s);
}

QTEST_MAIN(TestTickerScroll)
#include "tst_tickerscroll.moc"
