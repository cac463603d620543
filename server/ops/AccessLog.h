#pragma once

#include "base/WallTime.h"

#include <chrono>
#include <string>

namespace quayline::server {

// One answered request, as the access log (--access-log) records it: never the query, so that search
// text stays out of the log.
struct AccessRecord {
    WallTime time{};
    std::string remoteAddress;
    std::string method;
    std::string route; // the endpoint's fixed path, or "other"
    int status = 0;
    std::chrono::nanoseconds elapsed{};
};

// The record as one line of JSON.
std::string accessLine(const AccessRecord& record);

// Writes accessLine() to the log.
void logAccess(const AccessRecord& record);

} // namespace quayline::server
