#pragma once

#include "platform/PauseTimer.h"

#include <memory>
#include <vector>

namespace quayline {

// Pause timers that only the test fires: each remembers the interval it was started with.
class ManualPauseTimers {
public:
    class Timer final : public PauseTimer {
    public:
        void start(std::chrono::milliseconds interval) override
        {
            m_interval = interval;
            m_active = true;
        }
        void stop() override { m_active = false; }
        bool isActive() const override { return m_active; }
        std::chrono::milliseconds interval() const { return m_interval; }
        // Ends the pause now; false (and nothing happens) when the timer is not running.
        bool fire()
        {
            if (!m_active)
                return false;
            m_active = false;
            if (onTimeout)
                onTimeout();
            return true;
        }

    private:
        std::chrono::milliseconds m_interval{0};
        bool m_active = false;
    };

    // Hands out the timers; every timer made stays reachable through at() while its owner lives.
    PauseTimerFactory factory()
    {
        return [this] {
            auto timer = std::make_unique<Timer>();
            m_timers.push_back(timer.get());
            return std::unique_ptr<PauseTimer>(std::move(timer));
        };
    }
    Timer& at(std::size_t index) { return *m_timers.at(index); }
    std::size_t size() const { return m_timers.size(); }

private:
    std::vector<Timer*> m_timers;
};

} // namespace quayline
