#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quayline::server {

// Reading and checking the application headers of the desktop client.
namespace RequestHeaders {

inline constexpr std::size_t kMaxInstallIDBytes = 64;
inline constexpr std::size_t kMaxSelectionHeaderBytes = 4096;
inline constexpr std::size_t kMaxSelectionItems = 256;

// A fresh install identifier: a random (version 4) UUID in canonical upper-case form.
std::string newInstallID();

// Install ids are 1 to 64 characters of letters, digits, '-', '_' and '.'. The desktop client sends
// an upper-case UUID; other well-formed ids are accepted as they are.
bool isValidInstallID(std::string_view id);

// Whether an Authorization value names the bearer scheme (matched case-insensitively).
bool isBearerScheme(std::string_view authorization);

// The token of an "Authorization: Bearer <token>" value: the scheme, exactly one space and a token68
// (letters, digits, "-._~+/", then "=" padding), nothing before or after. Nothing when the value is not
// of that form.
std::optional<std::string_view> bearerToken(std::string_view authorization);

// Compares two secrets in time that depends only on their lengths.
bool secretEquals(std::string_view left, std::string_view right);

// The selection header is a comma-separated list of instrument ids, each trimmed. A header that no
// client could have built (control characters, more than kMaxSelectionHeaderBytes bytes or
// kMaxSelectionItems items) is refused as a whole, so that garbage never wipes a stored selection.
struct SelectionItems {
    bool accepted = false;
    std::vector<std::string_view> items; // non-empty, as sent (into the header given)
    std::string message;                 // why the header was refused
};
SelectionItems selectionItems(std::string_view header);

} // namespace RequestHeaders

} // namespace quayline::server
