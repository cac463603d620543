#pragma once

#include <QString>
#include <optional>

namespace PriceParsing {
// The whole text as a C-locale floating-point number: optional sign, digits, optional fraction and
// exponent, or a hexadecimal form ("0x1.8p3"), or the words for infinity and not-a-number. Absent
// when anything is left over or nothing parses. Independent of the process locale.
std::optional<double> parseCDouble(const QString& text);
} // namespace PriceParsing
