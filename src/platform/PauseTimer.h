#pragma once

#include <QtCore/qnamespace.h>
#include <chrono>
#include <functional>
#include <memory>

namespace quayline {

// Calls onTimeout once, an interval after start(); start() again begins the interval anew and stop()
// cancels it. A QTimer in the application; tests hand in one they fire by hand, so that nothing in a
// test waits for the wall clock.
class PauseTimer {
public:
    virtual ~PauseTimer() = default;
    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    std::function<void()> onTimeout;
};

// Makes the timers of one object; empty means system timers.
using PauseTimerFactory = std::function<std::unique_ptr<PauseTimer>()>;

// A single-shot QTimer of `type`.
std::unique_ptr<PauseTimer> systemPauseTimer(Qt::TimerType type = Qt::CoarseTimer);
// The factory's timer, or a system timer of `type` when the factory is empty.
std::unique_ptr<PauseTimer> makePauseTimer(const PauseTimerFactory& factory,
                                           Qt::TimerType type = Qt::CoarseTimer);

} // namespace quayline
