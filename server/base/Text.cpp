/*
 * Small text helpers: trimming ASCII whitespace, splitting separated lists and detecting control
 * bytes.
 */
#include "base/Text.h"

namespace quayline::server {

bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && isWhitespace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isWhitespace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<std::string_view> splitList(std::string_view text, char separator)
{
    std::vector<std::string_view> items;
    std::size_t start = 0;
    // The <= lets an item after the last separator be read; "a,,b," gives a and b, and empty text
    // runs once and yields nothing.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view item = trim(text.substr(start, end - start));
        if (!item.empty()) {
            items.push_back(item);
        }
        start = end + 1;
    }
    return items;
}

bool isControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above are not control bytes here, so UTF-8 text passes.
    return byte < 0x20 || byte == 0x7F;
}

} // namespace quayline::server
