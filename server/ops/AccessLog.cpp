/*
 * Turns one answered request into a single JSON line and writes it to the log. The method is cut
 * to 16 characters so a long method cannot lengthen the line, and the elapsed time is written as
 * fractional milliseconds.
 */
#include "ops/AccessLog.h"

#include "base/Json.h"
#include "base/Log.h"

namespace quayline::server {

std::string accessLine(const AccessRecord& record)
{
    std::string line;
    JsonText::Writer(line)
        .beginObject()
        .member("event", "access")
        .member("time", isoTimestamp(record.time))
        .member("remote", record.remoteAddress)
        .member("method", record.method.substr(0, 16))
        .member("route", record.route)
        .member("status", record.status)
        .member("ms", std::chrono::duration<double, std::milli>(record.elapsed).count())
        .endObject();
    return line;
}

void logAccess(const AccessRecord& record)
{
    logLine(accessLine(record));
}

} // namespace quayline::server
