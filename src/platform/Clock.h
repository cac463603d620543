#pragma once

#include <QDateTime>
#include <functional>

namespace quayline {

// Wall-clock time, injected so that tests can move it.
using Clock = std::function<QDateTime()>;

inline Clock systemClock()
{
    return [] {
        return QDateTime::currentDateTimeUtc();
    };
}

} // namespace quayline
