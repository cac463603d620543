#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "menubar/MenuBarLabel.h"
#include "menubar/MenuBarTickerRenderer.h"
#include "state/AppState.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

using namespace Qt::StringLiterals;

// The scroll step of the ticker and the wrapping of its offset.
class TickerScrollTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void stepFollowsElapsedTime_data();
    void stepFollowsElapsedTime();
    void inactiveTickerResetsOffset();
    void wrapsAtWholeCyclesWithoutJump();
    void wrapsAtTenThousandWithoutLabel();
    void loopStepsEvery33Milliseconds();
    void labelShowsTickerOnlyWhileScrolling();

private:
    std::unique_ptr<AppState> makeState(Clock clock);

    std::unique_ptr<LocalHttpServer> m_server;
    std::unique_ptr<TemporaryPreferences> m_preferences;
    ManualClock m_clock;
};

void TickerScrollTest::init()
{
    m_server = std::make_unique<LocalHttpServer>();
    m_server->respondWith({200, Wire::bootstrap({Wire::instrument(u"gold"_s), Wire::instrument(u"silver"_s)},
                                                {Wire::quote(u"gold"_s, "2345.5", "2300"),
                                                 Wire::quote(u"silver"_s, "29.125", "30")},
                                                {u"gold"_s, u"silver"_s})});
    m_preferences = std::make_unique<TemporaryPreferences>();
    m_clock = ManualClock();
}

void TickerScrollTest::cleanup()
{
    m_server.reset();
    m_preferences.reset();
}

std::unique_ptr<AppState> TickerScrollTest::makeState(Clock clock)
{
    AppStateDependencies dependencies = testDependencies(*m_preferences, m_server->baseUrl());
    dependencies.clock = std::move(clock);
    auto state = std::make_unique<AppState>(std::move(dependencies));
    runTask(state->refresh());
    return state;
}

void TickerScrollTest::stepFollowsElapsedTime_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<double>("step");

    QTest::newRow("nominal 33 ms") << qint64(33) << 1.122;
    QTest::newRow("50 ms is the largest step") << qint64(50) << 1.7;
    QTest::newRow("late by two seconds is capped") << qint64(2000) << 1.7;
    QTest::newRow("no time passed") << qint64(0) << 0.0;
    QTest::newRow("clock went back") << qint64(-500) << 0.0;
}

void TickerScrollTest::stepFollowsElapsedTime()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(double, step);
    const auto state = makeState(m_clock.clock());
    state->setQuoteTickerScrollEnabled(true);
    QVERIFY(state->isQuoteTickerScrollActive());

    // The first step after enabling only notes the time.
    m_clock.advance(5000);
    state->advanceQuoteTicker();
    QCOMPARE(state->quoteTickerScrollOffset(), 0.0);

    m_clock.advance(20);
    state->advanceQuoteTicker();
    const double before = state->quoteTickerScrollOffset();
    QCOMPARE(before, 0.68);
    m_clock.advance(elapsedMs);
    state->advanceQuoteTicker();
    QCOMPARE(state->quoteTickerScrollOffset(), before + step);
}

void TickerScrollTest::inactiveTickerResetsOffset()
{
    const auto state = makeState(m_clock.clock());
    state->setQuoteTickerScrollEnabled(true);
    state->advanceQuoteTicker();
    m_clock.advance(40);
    state->advanceQuoteTicker();
    QVERIFY(state->quoteTickerScrollOffset() > 0);

    state->setQuoteTickerScrollEnabled(false);
    QCOMPARE(state->quoteTickerScrollOffset(), 0.0);
    m_clock.advance(40);
    state->advanceQuoteTicker();
    QCOMPARE(state->quoteTickerScrollOffset(), 0.0);

    // Enabled again: starts from zero and the first step moves nothing, however long it has been.
    state->setQuoteTickerScrollEnabled(true);
    m_clock.advance(40);
    state->advanceQuoteTicker();
    QCOMPARE(state->quoteTickerScrollOffset(), 0.0);
}

void TickerScrollTest::wrapsAtWholeCyclesWithoutJump()
{
    const auto state = makeState(m_clock.clock());
    MenuBarLabel label(*state);
    label.setDevicePixelRatio(2);
    state->setQuoteTickerScrollEnabled(true);
    QVERIFY(label.isScrolling());
    const double cycle = label.strip()->cycle();
    const double wrap = MenuBarTickerRenderer::wrapLength(cycle);
    QCOMPARE(state->quoteTickerWrapLength(), wrap);
    QVERIFY(wrap <= 10000 && wrap > 10000 - cycle);

    state->advanceQuoteTicker();
    bool wrapped = false;
    double previous = 0;
    for (int step = 0; step < 7000 && !wrapped; ++step) {
        m_clock.advance(50);
        state->advanceQuoteTicker();
        const double offset = state->quoteTickerScrollOffset();
        QVERIFY(offset >= 0 && offset < wrap);
        // Where the strip is drawn moves by exactly one step, across the wrap too.
        const double moved = std::fmod(std::fmod(offset, cycle) - std::fmod(previous, cycle) + cycle, cycle);
        QVERIFY2(std::abs(moved - 1.7) < 1e-6, qPrintable(u"offset %1 after %2"_s.arg(offset).arg(previous)));
        wrapped = offset < previous;
        previous = offset;
    }
    QVERIFY(wrapped);
}

void TickerScrollTest::wrapsAtTenThousandWithoutLabel()
{
    const auto state = makeState(m_clock.clock());
    state->setQuoteTickerScrollEnabled(true);
    state->advanceQuoteTicker();
    double previous = 0;
    for (int step = 0; step < 7000; ++step) {
        m_clock.advance(50);
        state->advanceQuoteTicker();
        if (state->quoteTickerScrollOffset() < previous)
            break;
        previous = state->quoteTickerScrollOffset();
    }
    QVERIFY(previous > 9998);
    QCOMPARE(state->quoteTickerScrollOffset(), std::fmod(previous + 1.7, 10000.0));
}

void TickerScrollTest::loopStepsEvery33Milliseconds()
{
    const auto state = makeState(systemClock());
    QSignalSpy offsets(state.get(), &AppState::quoteTickerScrollOffsetChanged);
    state->start();
    QTest::qWait(300);
    QCOMPARE(offsets.size(), 0);

    state->setQuoteTickerScrollEnabled(true);
    offsets.clear();
    QTest::qWait(600);
    // About 18 steps; a loaded machine delivers fewer, a one-second period none.
    QVERIFY2(offsets.size() >= 5 && offsets.size() <= 25, qPrintable(QString::number(offsets.size())));
    QVERIFY(state->quoteTickerScrollOffset() > 0);
    state->cancelTasks();
}

void TickerScrollTest::labelShowsTickerOnlyWhileScrolling()
{
    QLocale::setDefault(QLocale(u"en_US"_s));
    const auto state = makeState(m_clock.clock());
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
    QCOMPARE(label.accessibleText(), state->menuBarTickerText());
    QCOMPARE(label.image().deviceIndependentSize(), QSizeF(150, 18));
    QCOMPARE(label.image().devicePixelRatio(), 2.0);

    // Each step redraws the frame, from the strip made when scrolling began.
    const TickerStrip* strip = label.strip();
    const QImage first = label.image();
    updates.clear();
    state->advanceQuoteTicker();
    m_clock.advance(33);
    state->advanceQuoteTicker();
    QCOMPARE(updates.size(), 1);
    QCOMPARE(label.strip(), strip);
    QVERIFY(label.image() != first);

    // Without an image to show, steps cost nothing and only the text is kept.
    label.setDrawsImage(false);
    updates.clear();
    m_clock.advance(33);
    state->advanceQuoteTicker();
    QCOMPARE(updates.size(), 0);
    QVERIFY(label.image().isNull());

    state->setQuoteTickerScrollEnabled(false);
    QVERIFY(!label.isScrolling());
    QCOMPARE(label.accessibleText(), u"GOLD $2,346"_s);
}

QTEST_MAIN(TickerScrollTest)
#include "tst_tickerscroll.moc"
