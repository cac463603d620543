#pragma once

#include <QProcessEnvironment>
#include <functional>

namespace quayline {

// Source of the process environment, read afresh at each use. Tests hand in their own.
using EnvironmentSource = std::function<QProcessEnvironment()>;

inline EnvironmentSource systemEnvironment()
{
    return [] {
        return QProcessEnvironment::systemEnvironment();
    };
}

} // namespace quayline
