#pragma once

#include <chrono>
#include <string>

namespace quayline::server {

// A moment by the wall clock, to the second.
using WallTime = std::chrono::sys_seconds;

// "YYYY-MM-DDTHH:MM:SSZ", the form answers give times in.
std::string isoTimestamp(WallTime time);

} // namespace quayline::server
