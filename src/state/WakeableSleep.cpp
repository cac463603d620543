#include "state/WakeableSleep.h"

#include <QCoroSignal>

WakeableSleep::WakeableSleep(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &WakeableSleep::woke);
}

QCoro::Task<> WakeableSleep::sleep(std::chrono::milliseconds duration)
{
    m_timer.start(duration);
    co_await qCoro(this, &WakeableSleep::woke);
}

void WakeableSleep::wake()
{
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    Q_EMIT woke();
}
