/*
 * Counts requests per key in fixed windows. The first request of a window sets its start, requests
 * are allowed up to the maximum, and later ones get the seconds left until the window ends. One
 * mutex guards the table, which is swept of finished windows at most once per window length.
 */
#include "api/RateLimiter.h"

#include <algorithm>

namespace quayline::server {

RateLimiter::RateLimiter(unsigned maxRequests, std::chrono::seconds window, Now now)
    : m_maxRequests(maxRequests)
    , m_window(std::max(window, std::chrono::seconds(1)))
    , m_now(std::move(now))
    , m_lastSweep(m_now())
{
}

std::optional<std::chrono::seconds> RateLimiter::acquire(const std::string& key)
{
    // Returns before taking the lock, so a disabled limiter costs nothing.
    if (m_maxRequests == 0) {
        return std::nullopt;
    }
    const Clock::time_point now = m_now();
    std::lock_guard lock(m_mutex);
    dropExpiredLocked(now);

    Window& window = m_windows[key];
    // A new key (count 0) or an ended window starts afresh from this request.
    if (window.count == 0 || now - window.start >= m_window) {
        window.start = now;
        window.count = 0;
    }
    if (window.count < m_maxRequests) {
        ++window.count;
        return std::nullopt;
    }
    // For example, with a limit of 3 in 60 seconds, a fourth request 20.3 seconds after the start
    // gets 39.7 seconds, rounded up to 40.
    const auto remaining = window.start + m_window - now;
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(remaining);
    return std::max(seconds, std::chrono::seconds(1));
}

void RateLimiter::dropExpiredLocked(Clock::time_point now)
{
    // Forget finished windows once per window length, so the table only holds recent keys.
    if (now - m_lastSweep < m_window) {
        return;
    }
    m_lastSweep = now;
    // The erased windows would be reset on their next request anyway, so dropping them changes no
    // answer.
    std::erase_if(m_windows, [&](const auto& entry) { return now - entry.second.start >= m_window; });
}

} // namespace quayline::server
