#pragma once

#include "format/QuoteText.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quayline {

class AppState;

// The scrolling of the menu-bar ticker. The segments, their text and whether the ticker scrolls are
// worked out once per change of the state, not per frame; the scroll offset moves by elapsed time at
// each tick of a frame timer. The timer runs only while the ticker scrolls and something draws the
// moving image (setDrawn()); otherwise nothing wakes up at all.
//
// Each state has one animation, owned by the state as its child; the ticker views, created with the
// state, find it with of().
class TickerAnimation : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds frameInterval{33};
    // Speed in points per second, and the longest pause that one step makes up for.
    static constexpr double pointsPerSecond = 34;
    static constexpr double longestStepSeconds = 0.05;
    // Where the offset wraps until a label says where whole strip cycles end.
    static constexpr double defaultWrapLength = 10000;

    // Calls onFrame at a fixed interval while started: a precise QTimer in the application, a timer
    // driven by hand in tests.
    class FrameTimer {
    public:
        virtual ~FrameTimer() = default;
        virtual void start(std::chrono::milliseconds interval) = 0;
        virtual void stop() = 0;
        virtual bool isActive() const = 0;
        std::function<void()> onFrame;
    };
    static std::unique_ptr<FrameTimer> systemFrameTimer();

    // The animation of `state`, made on first use with the state's clock and a system timer.
    static TickerAnimation& of(AppState& state);
    // Makes the animation of `state` with the given clock and timer; call it before anything asks
    // for the animation with of().
    static TickerAnimation& attach(AppState& state, Clock clock, std::unique_ptr<FrameTimer> timer);

    const QList<MenuBarTickerSegment>& segments() const { return m_segments; }
    const QString& text() const { return m_text; }
    // Scrolling is switched on and there is something to scroll.
    bool isScrollActive() const { return m_active; }
    double offset() const { return m_offset; }

    // The offset wraps at this length; the label sets it to a whole number of strip cycles so that
    // wrapping never moves the drawn strip.
    void setWrapLength(double length);
    double wrapLength() const { return m_wrapLength; }
    // Whether anything draws the moving image; the frame timer runs only while something does.
    void setDrawn(bool drawn);
    bool isDrawn() const { return m_drawn; }
    // Whether the frame timer runs.
    bool isRunning() const { return m_timer->isActive(); }

    // One scroll step: by the time since the last step, at most longestStepSeconds of it. The first
    // step after scrolling starts only notes the time; an inactive ticker stays at offset 0.
    void step();

Q_SIGNALS:
    // The state changed and the ticker has caught up with it: anything a ticker view shows may have
    // changed, the state's own fields included.
    void changed();
    // The offset moved.
    void offsetChanged();

private:
    TickerAnimation(AppState& state, Clock clock, std::unique_ptr<FrameTimer> timer);
    void follow();
    void updateTimer();
    void setOffset(double offset);

    AppState& m_state;
    Clock m_clock;
    std::unique_ptr<FrameTimer> m_timer;
    QList<MenuBarTickerSegment> m_segments;
    QString m_text;
    bool m_segmentsStale = true;
    bool m_active = false;
    bool m_drawn = true;
    double m_offset = 0;
    double m_wrapLength = defaultWrapLength;
    std::optional<QDateTime> m_lastStepAt;
};

} // namespace quayline
