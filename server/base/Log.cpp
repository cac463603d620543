/*
 * Writes log lines to standard error, with every control byte replaced by '?' in loggable() first.
 */
#include "base/Log.h"

#include "base/Text.h"

#include <cstdio>

namespace quayline::server {

std::string loggable(std::string text)
{
    for (char& c : text) {
        if (isControl(c)) {
            c = '?';
        }
    }
    return text;
}

void logLine(std::string text)
{
    std::fprintf(stderr, "quayline-service: %s\n", loggable(std::move(text)).c_str());
}

} // namespace quayline::server
