/*
 * Formats a whole-second wall time as a UTC ISO 8601 timestamp with gmtime_r and strftime; its 20
 * characters fit the 32-byte buffer.
 */
#include "base/WallTime.h"

#include <ctime>

namespace quayline::server {

std::string isoTimestamp(WallTime time)
{
    const std::time_t seconds = static_cast<std::time_t>(time.time_since_epoch().count());
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return buffer;
}

} // namespace quayline::server
