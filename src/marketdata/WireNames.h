#pragma once

#include "protocol/Protocol.h"

#include <QByteArray>
#include <QLatin1StringView>

#include <string_view>

namespace quayline::WireNames {

// A name of the wire protocol (protocol/Protocol.h) as Qt takes it; the names are ASCII.
constexpr QLatin1StringView latin1(std::string_view name)
{
    return QLatin1StringView(name.data(), static_cast<qsizetype>(name.size()));
}

inline QByteArray bytes(std::string_view name)
{
    return QByteArray(name.data(), static_cast<qsizetype>(name.size()));
}

} // namespace quayline::WireNames
