/*
 * Keeps one TickerAnimation per AppState, as the state's direct child: of() finds it, or makes it
 * with the state's clock and a QTimer-based frame timer. State signals mark the segments stale.
 * follow() rebuilds the segments and text only then, works out whether the ticker scrolls, resets
 * the offset when that changes, starts or stops the frame timer and emits changed(). Each frame
 * calls step(), which moves the offset by the elapsed clock time, modulo the wrap length.
 */
#include "menubar/TickerAnimation.h"

#include "state/AppState.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

namespace quayline {

namespace {
// The application's frame timer: a precise QTimer whose timeouts call onFrame when one is set.
class SystemFrameTimer final : public TickerAnimation::FrameTimer {
public:
    SystemFrameTimer()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        // The timer is the connection's context object, so the connection ends with the timer.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            if (onFrame)
                onFrame();
        });
    }
    void start(std::chrono::milliseconds interval) override { m_timer.start(interval); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};
} // namespace

std::unique_ptr<TickerAnimation::FrameTimer> TickerAnimation::systemFrameTimer()
{
    return std::make_unique<SystemFrameTimer>();
}

TickerAnimation& TickerAnimation::of(AppState& state)
{
    // Only direct children count, so an animation further down the state's object tree is not
    // taken.
    if (auto* existing = state.findChild<TickerAnimation*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return attach(state, state.dependencies().clock, systemFrameTimer());
}

TickerAnimation& TickerAnimation::attach(AppState& state, Clock clock, std::unique_ptr<FrameTimer> timer)
{
    // Debug builds stop here if the state already has an animation.
    Q_ASSERT(!state.findChild<TickerAnimation*>(QString(), Qt::FindDirectChildrenOnly));
    // The state is the parent, so the state owns and deletes the animation; callers get only a
    // reference.
    return *new TickerAnimation(state, std::move(clock), std::move(timer));
}

TickerAnimation::TickerAnimation(AppState& state, Clock clock, std::unique_ptr<FrameTimer> timer)
    : QObject(&state)
    , m_state(state)
    , m_clock(std::move(clock))
    , m_timer(std::move(timer))
{
    // Each tick of the frame timer is one scroll step.
    m_timer->onFrame = [this] {
        step();
    };
    // The segments are made again only after a change of what they are made from.
    for (void (AppState::*input)() :
         {&AppState::quotesChanged, &AppState::instrumentsChanged, &AppState::selectedInstrumentIDsChanged,
          &AppState::unavailableInstrumentIDsChanged})
        connect(&m_state, input, this, [this] { m_segmentsStale = true; });
    // Every state change reaches follow(), but follow() rebuilds the segments only after one of
    // the inputs above has marked them stale.
    connect(&m_state, &AppState::changed, this, &TickerAnimation::follow);
    // How a change reads is part of the segments too.
    connect(&m_state.displayStyle(), &QuoteDisplayStyle::changed, this, [this] {
        m_segmentsStale = true;
        follow();
    });
    follow();
}

void TickerAnimation::follow()
{
    if (m_segmentsStale) {
        m_segmentsStale = false;
        // Rebuilt segments that equal the held ones keep the current text.
        QList<MenuBarTickerSegment> segments = m_state.menuBarTickerSegments();
        if (segments != m_segments) {
            m_segments = std::move(segments);
            m_text = QuoteText::tickerText(m_segments);
        }
    }
    // Scrolling also needs text, so an empty ticker is inactive even with scrolling switched on.
    const bool active = m_state.quoteTickerScrollEnabled() && !m_text.isEmpty();
    if (active != m_active) {
        // Scrolling starts from the beginning, and its first step moves nothing however long ago the
        // last one was.
        m_active = active;
        m_lastStepAt.reset();
        setOffset(0);
    }
    updateTimer();
    // Emitted on every follow(), whether or not anything here changed, because views also read the
    // state's own fields.
    Q_EMIT changed();
}

void TickerAnimation::updateTimer()
{
    // The timer runs only while the ticker scrolls and is drawn; the early return keeps a running
    // timer from being restarted.
    const bool run = m_active && m_drawn;
    if (run == m_timer->isActive())
        return;
    if (run)
        m_timer->start(frameInterval);
    else
        m_timer->stop();
}

void TickerAnimation::setDrawn(bool drawn)
{
    if (drawn == m_drawn)
        return;
    m_drawn = drawn;
    updateTimer();
}

void TickerAnimation::setWrapLength(double length)
{
    // A length that is not finite, or is under 1, falls back to 10000.
    m_wrapLength = (std::isfinite(length) && length >= 1) ? length : defaultWrapLength;
    // An offset past the new length is brought inside it: 250 with a length of 100 becomes 50.
    if (m_offset >= m_wrapLength)
        setOffset(std::fmod(m_offset, m_wrapLength));
}

void TickerAnimation::step()
{
    // While inactive, steps hold the offset at 0 and forget the time, so the first step after a
    // restart moves nothing.
    if (!m_active) {
        setOffset(0);
        m_lastStepAt.reset();
        return;
    }
    const QDateTime now = m_clock();
    // With no previous step, the elapsed time is 0 seconds.
    const double elapsed = m_lastStepAt ? static_cast<double>(m_lastStepAt->msecsTo(now)) / 1000.0 : 0.0;
    m_lastStepAt = now;
    // A clock that has not moved, or has gone back, moves nothing. A long pause counts as at most
    // 0.05 s, or 1.7 points, while a 33 ms frame moves 1.122 points.
    const double distance = elapsed <= 0 ? 0.0 : std::min(elapsed, longestStepSeconds) * pointsPerSecond;
    setOffset(std::fmod(m_offset + distance, m_wrapLength));
}

void TickerAnimation::setOffset(double offset)
{
    // An unchanged offset emits nothing.
    if (offset == m_offset)
        return;
    m_offset = offset;
    Q_EMIT offsetChanged();
}

} // namespace quayline
