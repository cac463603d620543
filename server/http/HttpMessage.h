#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quayline::server {

// A request as the handlers see it: the head is complete and has passed checkRequestHead(); the body,
// if any, has been read and dropped (no endpoint takes one).
struct HttpRequest {
    std::string method;
    std::string path;            // percent-decoded, without the query
    std::size_t targetBytes = 0; // length of the request target as sent (path and query, still encoded)
    std::vector<std::pair<std::string, std::string>> headers; // in the order sent, names as sent
    std::vector<std::pair<std::string, std::string>> query;   // decoded; a key without '=' has an empty value
    std::string remoteAddress;                                // numeric address of the peer
    std::optional<std::uint64_t> contentLength;

    // The first value of a header (names compared case-insensitively), or empty.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    std::size_t headerCount(std::string_view name) const;
    // The first value of a query parameter, or empty.
    std::string queryValue(std::string_view key) const;
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers; // besides Content-Type and Content-Length
    std::string contentType = "application/json";
    std::string body;
    // A file to send instead of body: an open descriptor the response owns, and its size.
    int fileDescriptor = -1;
    std::uint64_t fileSize = 0;

    HttpResponse() = default;
    ~HttpResponse();
    HttpResponse(HttpResponse&& other) noexcept;
    HttpResponse& operator=(HttpResponse&& other) noexcept;
    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;

    void setHeader(std::string name, std::string value);
    // Hands the descriptor over to the caller (the HTTP front), leaving the response without a file.
    int releaseFile();
};

// Limits of a request that the HTTP front enforces before any handler runs.
namespace RequestLimits {
inline constexpr std::size_t kMaxTargetBytes = 8 * 1024;
inline constexpr std::size_t kMaxHeaderCount = 100;
inline constexpr std::size_t kMaxHeaderLineBytes = 8 * 1024;
inline constexpr std::size_t kMaxHeaderBytes = 32 * 1024;
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024;
} // namespace RequestLimits

// Decodes %XX escapes (and '+' as a space when plusIsSpace); a '%' not followed by two hex digits stays
// as it is. Decoded bytes may be anything, NUL included.
std::string percentDecode(std::string_view text, bool plusIsSpace);

// Fills path, query and targetBytes from a request target as sent ("/path?a=1&b").
void parseTarget(std::string_view target, HttpRequest& request);

// The body length a request declares: nothing without a Content-Length value, and the largest count when
// the value is not a plain decimal number, so that the head is refused as too large.
std::optional<std::uint64_t> declaredContentLength(const HttpRequest& request);

// The status a request head is refused with (414, 431, 400 for an ambiguous body length, or 413), or
// nothing when it is within the limits. Counts, sizes and framing only: what the values mean is for the
// handlers.
std::optional<int> checkRequestHead(const HttpRequest& request);

// A JSON answer with the given status and body; no caching.
HttpResponse jsonResponse(int status, std::string body);
// The JSON error answer {"message": ...} with the given status; no caching.
HttpResponse errorResponse(int status, const std::string& message);
// The message the service gives for a status when nothing more specific applies.
std::string defaultMessageFor(int status);

} // namespace quayline::server
