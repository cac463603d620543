/*
 * Suspends one coroutine at a time on a single-shot precise timer, keeping its handle in
 * m_waiting. The timer, wake() and the destructor all resume it through resumeWaiting(), which
 * clears the handle before resuming. A wake during that run therefore finds no stale handle.
 */
#include "state/WakeableSleep.h"

#include <utility>

namespace quayline {

WakeableSleep::WakeableSleep(QObject* parent, Ending ending)
    : QObject(parent)
    , m_ending(ending)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &WakeableSleep::resumeWaiting);
}

WakeableSleep::~WakeableSleep()
{
    m_timer.stop();
    resumeWaiting();
}

WakeableSleep::Awaiter WakeableSleep::sleep(std::chrono::milliseconds duration)
{
    m_lastDuration = duration;
    // With OnlyWhenWoken no timer starts; the duration is still recorded for lastDuration().
    if (m_ending == Ending::AfterDurationOrWake)
        m_timer.start(duration);
    return Awaiter(*this);
}

void WakeableSleep::wake()
{
    m_timer.stop();
    resumeWaiting();
}

void WakeableSleep::resumeWaiting()
{
    if (std::coroutine_handle<> waiting = std::exchange(m_waiting, {}))
        waiting.resume();
}

} // namespace quayline
