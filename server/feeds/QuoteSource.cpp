/*
 * Free helpers for the quote sources: percent-encoding for request URLs, a bounds scan of JSON
 * text before parsing, the plausible price range and parsing of decimal text; none of them keeps
 * state.
 */
#include "feeds/QuoteSource.h"

#include <charconv>
#include <cmath>

namespace quayline::server {

std::string percentEncode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Each byte becomes at most three characters, so this reserve covers the largest output; a
    // comma (0x2C) is written as %2C in uppercase hex.
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0F]);
        }
    }
    return out;
}

std::string jsonShapeProblem(std::string_view text, std::size_t maxDepth, std::size_t maxValues)
{
    std::size_t depth = 0;
    std::size_t separators = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the character after a backslash so an escaped quote does not end the string;
            // brackets and commas inside strings are never counted.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > maxDepth) {
                return "the answer is nested deeper than " + std::to_string(maxDepth) + " levels";
            }
            break;
        case ']':
        case '}':
            depth -= depth > 0 ? 1 : 0;
            break;
        case ',':
            // Counts commas across the whole text, not per container: n commas mean at least n+1
            // values, so the text is refused once values exceed maxValues.
            if (++separators >= maxValues) {
                return "the answer holds more than " + std::to_string(maxValues) + " values";
            }
            break;
        default:
            break;
        }
    }
    return {};
}

bool isPlausiblePrice(double value)
{
    return std::isfinite(value) && value >= kMinPlausiblePrice && value <= kMaxPlausiblePrice;
}

std::optional<double> positiveDecimal(std::string_view text)
{
    if (text.empty() || text.size() > 64) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars must consume the whole text, so "12abc", " 12" and "+12" are refused, and "inf"
    // or "nan", which it parses, fail the finite test.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0) {
        return std::nullopt;
    }
    return value;
}

} // namespace quayline::server
