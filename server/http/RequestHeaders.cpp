/*
 * Creates and checks the desktop client's application headers. It makes and validates install ids,
 * takes the token out of a bearer Authorization value, compares secrets without stopping early,
 * and splits the selected-instruments header into items once it has refused headers that no client
 * would build. Between calls, the only state kept is the per-thread random device that
 * newInstallID draws from.
 */
#include "http/RequestHeaders.h"

#include "base/Text.h"
#include "protocol/Protocol.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>

namespace quayline::server::RequestHeaders {

std::string newInstallID()
{
    // thread_local gives each thread its own device, so concurrent calls need no lock. Each call
    // makes four draws and spreads each one over four bytes, low byte first.
    thread_local std::random_device device;
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const unsigned int word = device();
        for (std::size_t j = 0; j < 4; ++j) {
            bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
        }
    }
    // Forcing the version nibble and the variant bits makes the text a well-formed version 4 UUID;
    // 122 of the 128 bits stay random.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant

    std::string text;
    text.reserve(36);
    static constexpr char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping: 32 hex digits plus 4
        // dashes, which is why 36 characters are reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

bool isValidInstallID(std::string_view id)
{
    if (id.empty() || id.size() > kMaxInstallIDBytes) {
        return false;
    }
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.';
    });
}

bool isBearerScheme(std::string_view authorization)
{
    constexpr std::string_view scheme = "bearer";
    // Only the first six characters are lowered, by hand, so the match does not depend on the
    // locale; "Bearer", "BEARER" and "bEaReR" all pass.
    if (authorization.size() < scheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = authorization[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != scheme[i]) {
            return false;
        }
    }
    // The scheme must end the value or be followed by a space or tab, so "Bearerx" does not name
    // the bearer scheme.
    return authorization.size() == scheme.size() || authorization[scheme.size()] == ' ' ||
           authorization[scheme.size()] == '\t';
}

std::optional<std::string_view> bearerToken(std::string_view authorization)
{
    // The scheme, one space and a token68 (RFC 7235): what a client that means it sends, nothing a parser
    // has to guess at.
    constexpr std::size_t tokenStart = 7; // "bearer "
    // The seventh character must be a space, so a tab separator fails here. A bare "Bearer " (7
    // characters) is refused by the size check. A second space makes the token start with a space,
    // which the token68 check then refuses.
    if (!isBearerScheme(authorization) || authorization.size() <= tokenStart ||
        authorization[tokenStart - 1] != ' ') {
        return std::nullopt;
    }
    const std::string_view token = authorization.substr(tokenStart);
    // Trailing '=' are padding and are left out of the character check. A token made only of '='
    // has no other last character and is refused. Example: "ab+/==" checks "ab+/" and answers all
    // six characters.
    const std::size_t lastCharacter = token.find_last_not_of('=');
    if (lastCharacter == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view characters = token.substr(0, lastCharacter + 1);
    const bool token68 = std::all_of(characters.begin(), characters.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
    });
    if (!token68) {
        return std::nullopt;
    }
    return token;
}

bool secretEquals(std::string_view left, std::string_view right)
{
    if (left.size() != right.size()) {
        return false;
    }
    // Every byte pair is folded into one accumulator without a break, so a mismatch at the first
    // byte takes as long as one at the last; only a length mismatch returns early.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        difference |= static_cast<unsigned char>(left[i] ^ right[i]);
    }
    return difference == 0;
}

SelectionItems selectionItems(std::string_view header)
{
    SelectionItems result;
    // Each limit refuses the whole header, with a message, before anything is split, so the caller
    // gets either accepted items or a reason and never a partial list.
    if (header.size() > kMaxSelectionHeaderBytes) {
        result.message = "The selected-instruments header is too long.";
        return result;
    }
    if (std::any_of(header.begin(), header.end(), isControl)) {
        result.message = "The selected-instruments header contains control characters.";
        return result;
    }
    const char separator = protocol::header::kSelectionSeparator;
    // The separator count plus one is the most items the split can give, so counting separators
    // bounds the list before splitting. With the cap of 256, a header with 255 commas passes and
    // one with 256 fails.
    if (static_cast<std::size_t>(std::count(header.begin(), header.end(), separator)) + 1 >
        kMaxSelectionItems) {
        result.message = "The selected-instruments header lists too many instruments.";
        return result;
    }
    result.accepted = true;
    result.items = splitList(header, separator);
    return result;
}

} // namespace quayline::server::RequestHeaders
