#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quayline::service {

// The service's JSON documents. Members keep the order they were added in, so answers are stable, and
// integers stay exact 64-bit values.
using Json = nlohmann::ordered_json;

namespace JsonText {

// Bounds of what parse() accepts. The service reads small documents only (release manifests of at
// most 64 KiB); these keep a hostile one from costing more than a bounded amount of memory and stack.
inline constexpr int kMaxDepth = 64;
inline constexpr std::size_t kMaxBytes = 1024 * 1024;

// Strict parse of one JSON text (RFC 8259), at most kMaxDepth nested arrays and objects and kMaxBytes of
// text; of repeated member names the last one counts. On failure returns nothing and, when error is
// given, a short reason.
std::optional<Json> parse(std::string_view text, std::string* error = nullptr);

// Compact text. Non-finite numbers are written as null and invalid UTF-8 in strings is replaced by
// U+FFFD, so the output is always valid JSON.
std::string write(const Json& value);

// Appends values to one text, each as write() would write it, for answers put together from ready text
// and a few values. One writer serves a whole answer: write() sets up a fresh one per call (locale
// look-up, a 512-byte indent buffer and a shared output adapter), which made writing 60 numbers 2.5 times
// as slow in bench_service_json (7.8 us against 3.1 us).
class Writer {
public:
    explicit Writer(std::string& out);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Ready JSON text, as is.
    Writer& text(std::string_view ready)
    {
        m_out += ready;
        return *this;
    }
    Writer& value(const Json& value);

private:
    std::string& m_out;
    nlohmann::detail::serializer<Json> m_serializer;
};

// The number as an exact signed 64-bit integer, when it is one (not a fraction, not out of range).
std::optional<std::int64_t> exactInteger(const Json& value);

} // namespace JsonText

} // namespace quayline::service
