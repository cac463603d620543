/*
 * A self-contained JSON reader and writer for the service's values. JsonValue::parse runs a
 * one-pass recursive-descent Parser over the text, which builds the tree through the JsonValue
 * constructors, set and append, and remembers the first failure with its byte offset. serialize
 * walks a tree back to compact text, numbers through std::to_chars and strings through
 * writeString. writeString and the parser share utf8SequenceLength, so both sides agree on what
 * valid UTF-8 is. Objects keep their members in insertion order, duplicates included, and find
 * answers with the last one.
 */
#include "JsonValue.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace quayline::service {

namespace {

// The deepest nesting parseValue accepts. The top value sits at depth 0, so 65 nested empty arrays
// parse, while a 66th "[" fails with "nesting too deep", keeping recursion bounded.
constexpr int kMaxDepth = 64;

// Length of the valid UTF-8 sequence starting at text[pos], or 0 when the bytes there are not one
// (overlong forms, surrogates and code points above U+10FFFF are rejected).
std::size_t utf8SequenceLength(std::string_view text, std::size_t pos)
{
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(text[i]);
    };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char minSecond = 0x80;
    unsigned char maxSecond = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong two-byte forms, and 0x80 to 0xBF are continuation
    // bytes, so neither can lead a sequence.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The second byte's range rejects overlong three-byte forms after E0 and surrogates after
        // ED. For example, ED A0 80 would be U+D800 and fails because A0 is above 9F.
        if (lead == 0xE0) {
            minSecond = 0xA0;
        } else if (lead == 0xED) {
            maxSecond = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 requires 90 or above to exclude overlong four-byte forms, and F4 stops at 8F so
        // nothing above U+10FFFF passes.
        if (lead == 0xF0) {
            minSecond = 0x90;
        } else if (lead == 0xF4) {
            maxSecond = 0x8F;
        }
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is invalid, and no byte past the end is read.
    if (pos + length > text.size()) {
        return 0;
    }
    if (byte(pos + 1) < minSecond || byte(pos + 1) > maxSecond) {
        return 0;
    }
    // Every byte after the second must have the form 10xxxxxx.
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

// Encodes one code point in 1 to 4 bytes; its only caller, parseString, never passes a surrogate.
// For example, U+00E9 gives 0xC3 0xA9.
void appendUtf8(std::string& out, std::uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Writes text as a quoted JSON string. Valid UTF-8 is copied unescaped, and each byte that does
// not begin a valid sequence becomes U+FFFD, so arbitrary bytes still produce valid UTF-8.
void writeString(std::string& out, std::string_view text)
{
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(text, pos);
            if (length == 0) {
                out += "\xEF\xBF\xBD";
                // Only one byte is skipped. E2 82 followed by "x" therefore gives two replacement
                // characters and then the x, since 82 cannot lead a sequence either.
                ++pos;
            } else {
                out.append(text.substr(pos, length));
                pos += length;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
        ++pos;
    }
    out.push_back('"');
}

// m_pos only moves forward. Each parse method starts with m_pos on its first character and leaves
// it just past what it consumed.
class Parser {
public:
    explicit Parser(std::string_view text)
        : m_text(text)
    {
    }

    // Whitespace may surround the value, but anything else after it fails: for "1 2" the error is
    // reported at offset 2.
    std::optional<JsonValue> parseDocument()
    {
        skipWhitespace();
        auto value = parseValue(0);
        if (!value) {
            return std::nullopt;
        }
        skipWhitespace();
        if (m_pos != m_text.size()) {
            return fail("unexpected text after the value");
        }
        return value;
    }

    const std::string& error() const { return m_error; }

private:
    // Only the first reason is kept, so the message names the offset where reading first went
    // wrong. Returning nullopt_t lets any parse method write return fail(...).
    std::nullopt_t fail(const char* reason)
    {
        if (m_error.empty()) {
            m_error = std::string(reason) + " at offset " + std::to_string(m_pos);
        }
        return std::nullopt;
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    // Does no bounds check, so every caller tests atEnd first.
    char peek() const { return m_text[m_pos]; }

    void skipWhitespace()
    {
        // Only the four JSON whitespace characters are skipped; anything else, such as a form
        // feed, is then an error.
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
            ++m_pos;
        }
    }

    bool consumeLiteral(std::string_view literal)
    {
        // substr clamps at the end of the text, so a literal cut short, such as "tru" at the very
        // end, simply fails to match.
        if (m_text.substr(m_pos, literal.size()) == literal) {
            m_pos += literal.size();
            return true;
        }
        return false;
    }

    std::optional<JsonValue> parseValue(int depth)
    {
        if (depth > kMaxDepth) {
            return fail("nesting too deep");
        }
        if (atEnd()) {
            return fail("unexpected end of text");
        }
        switch (peek()) {
        case '{':
            return parseObject(depth);
        case '[':
            return parseArray(depth);
        case '"': {
            auto text = parseString();
            if (!text) {
                return std::nullopt;
            }
            return JsonValue(std::move(*text));
        }
        case 't':
            if (consumeLiteral("true")) {
                return JsonValue(true);
            }
            break;
        case 'f':
            if (consumeLiteral("false")) {
                return JsonValue(false);
            }
            break;
        case 'n':
            if (consumeLiteral("null")) {
                return JsonValue(nullptr);
            }
            break;
        default:
            if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
                return parseNumber();
            }
        }
        // Also reached for a misspelt keyword such as "nul", because those cases break out of the
        // switch.
        return fail("unexpected character");
    }

    std::optional<JsonValue> parseObject(int depth)
    {
        ++m_pos; // '{'
        // Built as an Object from the start, so "{}" yields an empty object rather than null.
        JsonValue object{JsonValue::Object{}};
        skipWhitespace();
        if (!atEnd() && peek() == '}') {
            ++m_pos;
            return object;
        }
        for (;;) {
            skipWhitespace();
            // This also rejects a trailing comma: in {"a":1,} the closing brace is not a member
            // name.
            if (atEnd() || peek() != '"') {
                return fail("expected a member name");
            }
            auto key = parseString();
            if (!key) {
                return std::nullopt;
            }
            skipWhitespace();
            if (atEnd() || peek() != ':') {
                return fail("expected ':'");
            }
            ++m_pos;
            skipWhitespace();
            auto value = parseValue(depth + 1);
            if (!value) {
                return std::nullopt;
            }
            // set appends without looking for an existing key, so duplicate names are all kept,
            // and find later answers with the last of them.
            object.set(std::move(*key), std::move(*value));
            skipWhitespace();
            if (atEnd()) {
                return fail("unterminated object");
            }
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == '}') {
                ++m_pos;
                return object;
            }
            return fail("expected ',' or '}'");
        }
    }

    std::optional<JsonValue> parseArray(int depth)
    {
        ++m_pos; // '['
        JsonValue array{JsonValue::Array{}};
        skipWhitespace();
        if (!atEnd() && peek() == ']') {
            ++m_pos;
            return array;
        }
        for (;;) {
            skipWhitespace();
            // A trailing comma such as "[1,]" fails here, because parseValue meets "]" and reports
            // an unexpected character.
            auto value = parseValue(depth + 1);
            if (!value) {
                return std::nullopt;
            }
            array.append(std::move(*value));
            skipWhitespace();
            if (atEnd()) {
                return fail("unterminated array");
            }
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == ']') {
                ++m_pos;
                return array;
            }
            return fail("expected ',' or ']'");
        }
    }

    std::optional<std::uint32_t> parseHex4()
    {
        if (m_pos + 4 > m_text.size()) {
            fail("truncated \\u escape");
            return std::nullopt;
        }
        std::uint32_t value = 0;
        const char* begin = m_text.data() + m_pos;
        // Parsing into an unsigned value in base 16 accepts only hex digits of either case, with
        // no sign or prefix. The end check demands all four, so "12G4" fails.
        const auto [end, ec] = std::from_chars(begin, begin + 4, value, 16);
        if (ec != std::errc() || end != begin + 4) {
            fail("invalid \\u escape");
            return std::nullopt;
        }
        m_pos += 4;
        return value;
    }

    std::optional<std::string> parseString()
    {
        ++m_pos; // opening quote
        std::string out;
        while (!atEnd()) {
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++m_pos;
                return out;
            }
            // Raw control characters must be escaped inside a JSON string; DEL (0x7F) is still
            // accepted unescaped.
            if (c < 0x20) {
                fail("control character in string");
                return std::nullopt;
            }
            if (c >= 0x80) {
                const std::size_t length = utf8SequenceLength(m_text, m_pos);
                if (length == 0) {
                    fail("invalid UTF-8 in string");
                    return std::nullopt;
                }
                out.append(m_text.substr(m_pos, length));
                m_pos += length;
                continue;
            }
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                ++m_pos;
                continue;
            }
            ++m_pos;
            // A backslash as the last byte leaves the loop and is reported as an unterminated
            // string.
            if (atEnd()) {
                break;
            }
            const char escape = peek();
            ++m_pos;
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                // "\/" gives a plain slash, which writeString writes back without the backslash.
                out.push_back(escape);
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                auto unit = parseHex4();
                if (!unit) {
                    return std::nullopt;
                }
                std::uint32_t codePoint = *unit;
                if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
                    if (!consumeLiteral("\\u")) {
                        fail("unpaired surrogate");
                        return std::nullopt;
                    }
                    auto low = parseHex4();
                    if (!low) {
                        return std::nullopt;
                    }
                    if (*low < 0xDC00 || *low > 0xDFFF) {
                        fail("unpaired surrogate");
                        return std::nullopt;
                    }
                    codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (*low - 0xDC00);
                } else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
                    fail("unpaired surrogate");
                    return std::nullopt;
                }
                appendUtf8(out, codePoint);
                break;
            }
            default:
                fail("invalid escape");
                return std::nullopt;
            }
        }
        fail("unterminated string");
        return std::nullopt;
    }

    std::optional<JsonValue> parseNumber()
    {
        const std::size_t start = m_pos;
        const auto isDigit = [&] {
            return !atEnd() && peek() >= '0' && peek() <= '9';
        };
        bool integral = true;
        if (peek() == '-') {
            ++m_pos;
        }
        if (!isDigit()) {
            return fail("invalid number");
        }
        // A leading zero ends the integer part, so for "01" only "0" is read and the caller then
        // fails on the "1".
        if (peek() == '0') {
            ++m_pos;
        } else {
            while (isDigit()) {
                ++m_pos;
            }
        }
        if (!atEnd() && peek() == '.') {
            integral = false;
            ++m_pos;
            if (!isDigit()) {
                return fail("invalid number");
            }
            while (isDigit()) {
                ++m_pos;
            }
        }
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            ++m_pos;
            if (!atEnd() && (peek() == '+' || peek() == '-')) {
                ++m_pos;
            }
            if (!isDigit()) {
                return fail("invalid number");
            }
            while (isDigit()) {
                ++m_pos;
            }
        }
        const char* begin = m_text.data() + start;
        const char* end = m_text.data() + m_pos;
        // An integer that fits in int64 keeps its exact value, while a larger one such as
        // 9223372036854775808 falls through to double. "-0" becomes the integer 0 and so loses its
        // sign.
        if (integral) {
            std::int64_t integer = 0;
            const auto [last, ec] = std::from_chars(begin, end, integer);
            if (ec == std::errc() && last == end) {
                return JsonValue(integer);
            }
        }
        double number = 0.0;
        const auto [last, ec] = std::from_chars(begin, end, number);
        // A number too large for a double, such as "1e400", is rejected instead of becoming
        // infinity.
        if (ec != std::errc() || last != end || !std::isfinite(number)) {
            return fail("number out of range");
        }
        return JsonValue(number);
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::string m_error;
};

} // namespace

JsonValue::JsonValue(bool value)
    : m_type(Type::Bool)
    , m_bool(value)
{
}

// Delegates to the int64 constructor, so JsonValue(5) is an integer and is written without a
// fraction.
JsonValue::JsonValue(int value)
    : JsonValue(static_cast<std::int64_t>(value))
{
}

// Keeps both the double and the exact integer; serializeTo prefers the integer.
JsonValue::JsonValue(std::int64_t value)
    : m_type(Type::Number)
    , m_number(static_cast<double>(value))
    , m_integer(value)
{
}

JsonValue::JsonValue(double value)
    : m_type(Type::Number)
    , m_number(value)
{
}

JsonValue::JsonValue(const char* value)
    : m_type(Type::String)
    , m_string(value)
{
}

JsonValue::JsonValue(std::string value)
    : m_type(Type::String)
    , m_string(std::move(value))
{
}

JsonValue::JsonValue(Array value)
    : m_type(Type::Array)
    , m_array(std::move(value))
{
}

JsonValue::JsonValue(Object value)
    : m_type(Type::Object)
    , m_object(std::move(value))
{
}

// Searches from the back, so of duplicate names the last one wins. Any non-object value answers
// nullptr.
const JsonValue* JsonValue::find(std::string_view key) const
{
    if (m_type != Type::Object) {
        return nullptr;
    }
    for (auto it = m_object.rbegin(); it != m_object.rend(); ++it) {
        if (it->first == key) {
            return &it->second;
        }
    }
    return nullptr;
}

JsonValue& JsonValue::set(std::string key, JsonValue value)
{
    // A null value turns into an object on its first set, and into an array on its first append
    // below.
    if (m_type == Type::Null) {
        m_type = Type::Object;
    }
    m_object.emplace_back(std::move(key), std::move(value));
    return *this;
}

JsonValue& JsonValue::append(JsonValue value)
{
    if (m_type == Type::Null) {
        m_type = Type::Array;
    }
    m_array.push_back(std::move(value));
    return *this;
}

std::string JsonValue::serialize() const
{
    std::string out;
    serializeTo(out);
    return out;
}

void JsonValue::serializeTo(std::string& out) const
{
    switch (m_type) {
    case Type::Null:
        out += "null";
        break;
    case Type::Bool:
        out += m_bool ? "true" : "false";
        break;
    case Type::Number: {
        // Integers are written exactly, without going through the double.
        if (m_integer) {
            out += std::to_string(*m_integer);
        } else if (!std::isfinite(m_number)) {
            // JSON has no NaN or infinity, so these are written as null.
            out += "null";
        } else {
            // Shortest text that reads back to the same double; plain decimals for the range prices
            // live in, so that 0.0001 is not written as 1e-04.
            char buffer[64];
            const double magnitude = std::fabs(m_number);
            // Values from 1e-6 up to below 1e15 use fixed notation, so 0.0001 stays "0.0001".
            // Outside that range the shortest form is chosen, so 1e15 becomes "1e+15".
            const bool plain = magnitude == 0.0 || (magnitude >= 1e-6 && magnitude < 1e15);
            const auto [end, ec] =
                plain ? std::to_chars(buffer, buffer + sizeof buffer, m_number, std::chars_format::fixed)
                      : std::to_chars(buffer, buffer + sizeof buffer, m_number);
            out.append(buffer, ec == std::errc() ? end : buffer);
            // Negative zero would otherwise be written "-0", which reads back as the integer 0.
            if (m_number == 0.0 && std::signbit(m_number)) {
                // This turns negative zero into "-0.0", which parses back as a double.
                out += ".0";
            }
        }
        break;
    }
    case Type::String:
        writeString(out, m_string);
        break;
    case Type::Array: {
        out.push_back('[');
        bool first = true;
        for (const JsonValue& element : m_array) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            element.serializeTo(out);
        }
        out.push_back(']');
        break;
    }
    case Type::Object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, value] : m_object) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            // Member names use the same escaping and UTF-8 repair as string values.
            writeString(out, key);
            out.push_back(':');
            value.serializeTo(out);
        }
        out.push_back('}');
        break;
    }
    }
}

// The reason is written only on failure and only when error is non-null; otherwise *error is left
// untouched.
std::optional<JsonValue> JsonValue::parse(std::string_view text, std::string* error)
{
    Parser parser(text);
    auto value = parser.parseDocument();
    if (!value && error) {
        *error = parser.error();
    }
    return value;
}

} // namespace quayline::service
