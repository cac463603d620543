#pragma once

#include <string_view>
#include <vector>

namespace quayline::server {

// Whitespace as the service reads it everywhere: space, tab, CR, LF, form feed and vertical tab.
bool isWhitespace(char c);

// The text without leading and trailing whitespace.
std::string_view trim(std::string_view text);

// The items of a separated list, each trimmed; empty items are left out.
std::vector<std::string_view> splitList(std::string_view text, char separator = ',');

// A control character: below 0x20 (tab included) or DEL.
bool isControl(char c);

} // namespace quayline::server
