#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <coroutine>

namespace quayline {

// A sleep on the monotonic clock that can be ended early. One sleeper serves one loop.
//
// The waiting coroutine is resumed directly from the timer or from wake(), never through a queued
// call, so that waking it while its owner is being destroyed still lets it run to its end instead of
// leaving its frame behind.
class WakeableSleep : public QObject {
    Q_OBJECT
public:
    class Awaiter {
    public:
        explicit Awaiter(WakeableSleep& sleeper)
            : m_sleeper(sleeper)
        {
        }
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) noexcept { m_sleeper.m_waiting = waiting; }
        void await_resume() const noexcept {}

    private:
        WakeableSleep& m_sleeper;
    };

    // How a sleep ends: after its duration or when woken, or only when woken (for tests that drive a
    // loop themselves and check how long it asked to sleep).
    enum class Ending { AfterDurationOrWake, OnlyWhenWoken };

    explicit WakeableSleep(QObject* parent = nullptr, Ending ending = Ending::AfterDurationOrWake);
    // Resumes a coroutine still waiting, so that it can end.
    ~WakeableSleep() override;

    // `co_await sleeper.sleep(duration)` resumes after `duration`, or at once when wake() is called.
    Awaiter sleep(std::chrono::milliseconds duration);
    // Ends the current sleep now; the sleeping coroutine resumes before this returns.
    void wake();
    bool isSleeping() const { return static_cast<bool>(m_waiting); }
    // The duration the current or last sleep asked for.
    std::chrono::milliseconds lastDuration() const { return m_lastDuration; }

private:
    void resumeWaiting();

    Ending m_ending;
    QTimer m_timer;
    std::coroutine_handle<> m_waiting;
    std::chrono::milliseconds m_lastDuration{0};
};

} // namespace quayline
