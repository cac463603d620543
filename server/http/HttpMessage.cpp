/*
 * Supplies the request and response types that the HTTP front fills and sends. A request keeps its
 * headers in the order they were sent, and looks them up by name without regard to ASCII case. A
 * response can own a file descriptor, which it closes unless it has been released or moved out.
 * parseTarget percent-decodes a target into a path and query pairs. checkRequestHead turns a
 * parsed head into the status code of its first broken limit, and errorResponse and
 * defaultMessageFor build the JSON answer for that code.
 */
#include "http/HttpMessage.h"

#include "base/Json.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace quayline::server {

namespace {

// Folds only ASCII A–Z, so other bytes must match exactly. Names of different lengths never match,
// since std::equal is given both ends.
bool sameName(std::string_view left, std::string_view right)
{
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return lower(a) == lower(b);
    });
}

} // namespace

// Answers the first matching header in sent order. An absent header and one sent with an empty
// value both give an empty string, so use hasHeader to tell them apart.
std::string HttpRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return value;
        }
    }
    return {};
}

bool HttpRequest::hasHeader(std::string_view name) const
{
    return headerCount(name) > 0;
}

std::size_t HttpRequest::headerCount(std::string_view name) const
{
    return static_cast<std::size_t>(std::count_if(
        headers.begin(), headers.end(), [&](const auto& entry) { return sameName(entry.first, name); }));
}

// Compares the decoded name exactly, with case mattering, and answers the first pair that matches.
std::string HttpRequest::queryValue(std::string_view key) const
{
    for (const auto& [name, value] : query) {
        if (name == key) {
            return value;
        }
    }
    return {};
}

// The response owns its descriptor until releaseFile hands it over, and -1 means it owns none.
HttpResponse::~HttpResponse()
{
    if (fileDescriptor >= 0) {
        ::close(fileDescriptor);
    }
}

// releaseFile leaves the source at -1, so only one of the two objects ever closes the descriptor.
HttpResponse::HttpResponse(HttpResponse&& other) noexcept
    : status(other.status)
    , headers(std::move(other.headers))
    , contentType(std::move(other.contentType))
    , body(std::move(other.body))
    , fileDescriptor(other.releaseFile())
    , fileSize(other.fileSize)
{
}

// Closes the descriptor held here before taking the other's, so it is not leaked. The self check
// keeps a self-move from closing the descriptor it is about to keep.
HttpResponse& HttpResponse::operator=(HttpResponse&& other) noexcept
{
    if (this != &other) {
        if (fileDescriptor >= 0) {
            ::close(fileDescriptor);
        }
        status = other.status;
        headers = std::move(other.headers);
        contentType = std::move(other.contentType);
        body = std::move(other.body);
        fileDescriptor = other.releaseFile();
        fileSize = other.fileSize;
    }
    return *this;
}

// Appends even when the name is already present, so repeated headers are all sent, in this order.
void HttpResponse::setHeader(std::string name, std::string value)
{
    headers.emplace_back(std::move(name), std::move(value));
}

// The caller now owns the descriptor and must close it.
int HttpResponse::releaseFile()
{
    return std::exchange(fileDescriptor, -1);
}

// A '%' counts as an escape only when two hex digits follow it: "a%2Fb" gives "a/b", while "%zz"
// and a trailing "%4" stay as written. "%00" yields a NUL byte. '+' turns into a space only when
// plusIsSpace is set, which is how query strings are written.
std::string percentDecode(std::string_view text, bool plusIsSpace)
{
    const auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// targetBytes keeps the raw length before decoding, which is what the 414 limit is measured on.
// For "/a%20b?x=1&&y" the path is "/a b", the empty item is skipped, and the query is (x,"1"),
// (y,"").
void parseTarget(std::string_view target, HttpRequest& request)
{
    request.targetBytes = target.size();
    const std::size_t mark = target.find('?');
    request.path = percentDecode(target.substr(0, mark), false);
    request.query.clear();
    if (mark == std::string_view::npos) {
        return;
    }
    std::string_view rest = target.substr(mark + 1);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (item.empty()) {
            continue;
        }
        const std::size_t equals = item.find('=');
        request.query.emplace_back(
            percentDecode(item.substr(0, equals), true),
            equals == std::string_view::npos ? std::string() : percentDecode(item.substr(equals + 1), true));
    }
}

// Reads only the first Content-Length. A missing or empty one means the request declares no
// length.
std::optional<std::uint64_t> declaredContentLength(const HttpRequest& request)
{
    const std::string length = request.header("Content-Length");
    if (length.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), value);
    // A length the parser cannot take is as good as an endless one.
    return (ec == std::errc() && end == length.data() + length.size()) ? value : UINT64_MAX;
}

// The checks run in a fixed order, and the first one that fails decides the code. A header line is
// measured as name plus value, without its colon or CRLF.
std::optional<int> checkRequestHead(const HttpRequest& request)
{
    if (request.targetBytes > RequestLimits::kMaxTargetBytes) {
        return 414;
    }
    if (request.headers.size() > RequestLimits::kMaxHeaderCount) {
        return 431;
    }
    std::size_t total = 0;
    for (const auto& [name, value] : request.headers) {
        const std::size_t line = name.size() + value.size();
        if (line > RequestLimits::kMaxHeaderLineBytes) {
            return 431;
        }
        total += line;
    }
    if (total > RequestLimits::kMaxHeaderBytes) {
        return 431;
    }
    // One unambiguous body length: a second Content-Length, one beside Transfer-Encoding or one that is
    // not a plain number is how a request is smuggled past a proxy that reads the other one.
    const std::size_t lengths = request.headerCount("Content-Length");
    if (lengths > 1 || (lengths == 1 && request.hasHeader("Transfer-Encoding"))) {
        return 400;
    }
    if (lengths == 1) {
        const std::string length = request.header("Content-Length");
        // The longest number of 19 digits, 9999999999999999999, is below 2^64, so every length
        // that passes here fits in declaredContentLength's integer.
        if (length.empty() || length.size() > 19 ||
            !std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return 400;
        }
    }
    if (request.contentLength && *request.contentLength > RequestLimits::kMaxBodyBytes) {
        return 413;
    }
    return std::nullopt;
}

// Answers are marked no-store so that no cache keeps them.
HttpResponse jsonResponse(int status, std::string body)
{
    HttpResponse response;
    response.status = status;
    response.setHeader("Cache-Control", "no-store");
    response.body = std::move(body);
    return response;
}

HttpResponse errorResponse(int status, const std::string& message)
{
    return jsonResponse(status, JsonText::message(message));
}

std::string defaultMessageFor(int status)
{
    switch (status) {
    case 400:
        return "The request line or its headers are malformed or too large.";
    case 403:
        return "Access denied.";
    case 404:
        return "Not found.";
    case 405:
        return "This method is not allowed here.";
    case 413:
        return "The request body is too large.";
    case 414:
        return "The request URI is too long.";
    case 416:
        return "The requested range cannot be served.";
    case 431:
        return "The request headers are too large.";
    case 503:
        return "The service is busy; try again later.";
    // Any status without its own message gets a generic one chosen by whether it is a server or a
    // client error.
    default:
        return status >= 500 ? "The service failed to answer the request." : "The request cannot be served.";
    }
}

} // namespace quayline::server
