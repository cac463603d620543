#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quayline::server {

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

// Writes one JSON text as it goes, the one way the service writes its answers: objects and arrays are
// opened and closed, members named, and values written as write() would write them; ready JSON text
// (parts of answers written once and kept) goes in as it is. Separators are put in where they belong;
// the caller keeps opening and closing balanced.
// One writer serves a whole answer: write() sets up a fresh serializer per call (locale look-up, a
// 512-byte indent buffer and a shared output adapter), which made writing 60 numbers 2.5 times as slow
// in bench_service_json (7.8 us against 3.1 us).
class Writer {
public:
    explicit Writer(std::string& out);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    Writer& beginObject() { return open('{'); }
    Writer& endObject() { return close('}'); }
    Writer& beginArray() { return open('['); }
    Writer& endArray() { return close(']'); }
    // The name of the next member of the open object.
    Writer& key(std::string_view name);
    // A value: a member's (after key()) or the next element of the open array.
    Writer& value(const Json& value);
    // A value given as ready JSON text.
    Writer& ready(std::string_view json);
    // key() and value() in one.
    Writer& member(std::string_view name, const Json& value) { return key(name).value(value); }
    // The members of a ready JSON object ("{...}"), as members of the open object.
    Writer& members(std::string_view object);
    // Goes on with an object that text written before opened and gave members: the next key() is
    // preceded by a comma, and endObject() closes it. For answers put together from parts written apart.
    Writer& continueObject();

private:
    void separate();
    Writer& open(char bracket);
    Writer& close(char bracket);

    std::string& m_out;
    nlohmann::detail::serializer<Json> m_serializer;
    std::vector<bool> m_firstInOpen; // per open object or array: nothing written in it yet
    bool m_afterKey = false;
};

// {"message": text}
std::string message(std::string_view text);

// The number as an exact signed 64-bit integer, when it is one (not a fraction, not out of range).
std::optional<std::int64_t> exactInteger(const Json& value);

} // namespace JsonText

} // namespace quayline::server
