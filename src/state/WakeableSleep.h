#pragma once

#include <QObject>
#include <QTimer>
#include <QCoroTask>
#include <chrono>

// A sleep on the monotonic clock that can be ended early. One sleeper serves one loop.
class WakeableSleep : public QObject {
    Q_OBJECT
public:
    explicit WakeableSleep(QObject* parent = nullptr);

    // Resumes after `duration`, or at once when wake() is called in the meantime.
    QCoro::Task<> sleep(std::chrono::milliseconds duration);
    // Ends the current sleep now; the sleeping coroutine resumes before this returns.
    void wake();
    bool isSleeping() const { return m_timer.isActive(); }

Q_SIGNALS:
    void woke();

private:
    QTimer m_timer;
};
