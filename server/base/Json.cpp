/*
 * Parses JSON within size and depth bounds and writes it compactly. Writer streams answers,
 * keeping a flag for each open container that tells whether a comma is due. exactInteger narrows
 * parsed numbers to int64.
 */
#include "base/Json.h"

#include <limits>

namespace quayline::server::JsonText {

std::optional<Json> parse(std::string_view text, std::string* error)
{
    const auto failed = [&](std::string reason) -> std::optional<Json> {
        if (error) {
            *error = std::move(reason);
        }
        return std::nullopt;
    };
    if (text.size() > kMaxBytes) {
        return failed("the text is larger than " + std::to_string(kMaxBytes) + " bytes");
    }
    // The parser itself keeps no recursion; the limit bounds what later walks the tree (writing it, and
    // the callers) and what a deep document costs. A container opened too deep is dropped at once, so
    // nothing below it is built, and the whole text is refused.
    bool tooDeep = false;
    const auto limitDepth = [&tooDeep](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    };
    try {
        Json value = Json::parse(text.begin(), text.end(), limitDepth);
        if (tooDeep) {
            return failed("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        return value;
    } catch (const Json::exception& problem) {
        return failed(problem.what());
    }
}

std::string write(const Json& value)
{
    // Indent -1 gives compact output, ensure_ascii false keeps non-ASCII text as UTF-8, and
    // replace swaps invalid UTF-8 for U+FFFD instead of throwing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Writer::Writer(std::string& out)
    : m_out(out)
    , m_serializer(nlohmann::detail::output_adapter<char>(out), ' ', Json::error_handler_t::replace)
{
}

void Writer::separate()
{
    // A value right after its key takes no comma. Trace: beginObject, member("a",1), member("b",2)
    // writes {"a":1,"b":2}; the first key finds its flag true, clears it and writes no comma, and
    // the second finds it false and writes one.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_firstInOpen.empty()) {
        if (!m_firstInOpen.back()) {
            m_out += ',';
        }
        m_firstInOpen.back() = false;
    }
}

Writer& Writer::open(char bracket)
{
    separate();
    m_out += bracket;
    m_firstInOpen.push_back(true);
    return *this;
}

Writer& Writer::close(char bracket)
{
    m_firstInOpen.pop_back();
    m_out += bracket;
    return *this;
}

Writer& Writer::key(std::string_view name)
{
    separate();
    // Keys go through the serializer so they are escaped like any string value.
    m_serializer.dump(Json(std::string(name)), false, false, 0);
    m_out += ':';
    m_afterKey = true;
    return *this;
}

Writer& Writer::value(const Json& value)
{
    separate();
    m_serializer.dump(value, false, false, 0);
    return *this;
}

Writer& Writer::ready(std::string_view json)
{
    separate();
    m_out += json;
    return *this;
}

Writer& Writer::members(std::string_view object)
{
    // Strips the outer braces; an empty "{}" adds nothing and writes no comma.
    const std::string_view inside = object.substr(1, object.size() - 2);
    if (!inside.empty()) {
        separate();
        m_out += inside;
    }
    return *this;
}

Writer& Writer::continueObject()
{
    // Pushing false makes the first key() here write a comma, since the object already has members
    // from the earlier text.
    m_firstInOpen.push_back(false);
    return *this;
}

std::string message(std::string_view text)
{
    std::string answer;
    Writer(answer).beginObject().member("message", std::string(text)).endObject();
    return answer;
}

std::optional<std::int64_t> exactInteger(const Json& value)
{
    // Unsigned is tested first because is_number_integer is also true for unsigned values; 2^63 is
    // stored as unsigned and refused here, -1 passes below, and fractions fail both tests.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

} // namespace quayline::server::JsonText
