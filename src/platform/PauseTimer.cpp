/*
 * Supplies the application's PauseTimer, a single-shot QTimer whose timeout is forwarded to
 * onTimeout, and chooses between it and an injected factory's timer.
 */
#include "platform/PauseTimer.h"

#include <QTimer>

namespace quayline {

namespace {
class SystemPauseTimer final : public PauseTimer {
public:
    explicit SystemPauseTimer(Qt::TimerType type)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(type);
        // The timer itself is the lambda's context object, so the connection goes away with the
        // timer. An empty onTimeout is skipped.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            if (onTimeout)
                onTimeout();
        });
    }
    void start(std::chrono::milliseconds interval) override { m_timer.start(interval); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};
} // namespace

std::unique_ptr<PauseTimer> systemPauseTimer(Qt::TimerType type)
{
    return std::make_unique<SystemPauseTimer>(type);
}

std::unique_ptr<PauseTimer> makePauseTimer(const PauseTimerFactory& factory, Qt::TimerType type)
{
    // A non-empty factory wins, and `type` is then not used.
    if (factory)
        return factory();
    return systemPauseTimer(type);
}

} // namespace quayline
