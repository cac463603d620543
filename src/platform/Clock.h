#pragma once

#include <QDateTime>
#include <functional>

// Wall-clock time, injected so that tests can move it.
using Clock = std::function<QDateTime()>;

inline Clock systemClock()
{
    return [] {
        return QDateTime::currentDateTimeUtc();
    };
}
