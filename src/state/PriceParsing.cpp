#include "state/PriceParsing.h"

#include <charconv>

namespace PriceParsing {

std::optional<double> parseCDouble(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const char* cursor = bytes.constData();
    const char* const end = cursor + bytes.size();
    bool negative = false;
    if (cursor != end && (*cursor == '+' || *cursor == '-')) {
        negative = *cursor == '-';
        ++cursor;
    }
    std::chars_format format = std::chars_format::general;
    if (end - cursor > 2 && cursor[0] == '0' && (cursor[1] == 'x' || cursor[1] == 'X')) {
        format = std::chars_format::hex;
        cursor += 2;
    }
    // from_chars takes its own sign; one sign is all a number may have.
    if (cursor == end || *cursor == '+' || *cursor == '-')
        return std::nullopt;
    double value = 0;
    const std::from_chars_result result = std::from_chars(cursor, end, value, format);
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return negative ? -value : value;
}

} // namespace PriceParsing
