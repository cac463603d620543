#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quayline::server {

// Fixed-window request limit per key (an install, or a client address for requests without one).
// Thread-safe. The clock is injectable so tests can move time.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // maxRequests of 0 disables the limit.
    RateLimiter(unsigned maxRequests, std::chrono::seconds window, Now now = &Clock::now);

    // Counts one request for key. Nothing when it is allowed; otherwise the whole seconds until the
    // key's window ends (at least 1).
    std::optional<std::chrono::seconds> acquire(const std::string& key);

private:
    struct Window {
        Clock::time_point start;
        unsigned count = 0;
    };
    void dropExpiredLocked(Clock::time_point now);

    unsigned m_maxRequests;
    std::chrono::seconds m_window;
    Now m_now;
    std::mutex m_mutex;
    std::unordered_map<std::string, Window> m_windows;
    Clock::time_point m_lastSweep;
};

} // namespace quayline::server
