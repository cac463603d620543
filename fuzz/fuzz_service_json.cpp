// The service's JSON model. What the parser accepts serialises to a text that parses back to the same
// value and serialises to the same text, and that an independent parser (Qt's) accepts too. Arbitrary
// bytes as a string and arbitrary doubles as numbers also serialise to JSON that reads back.

#include "FuzzCheck.h"

#include "JsonValue.h"

#include <QJsonDocument>
#include <cmath>
#include <cstring>

using quayline::service::JsonValue;
using namespace Qt::StringLiterals;

namespace {

QString shown(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool sameNumber(const JsonValue& a, const JsonValue& b)
{
    if (a.toInteger() && b.toInteger())
        return *a.toInteger() == *b.toInteger();
    return a.toDouble() == b.toDouble() && std::signbit(a.toDouble()) == std::signbit(b.toDouble());
}

bool sameValue(const JsonValue& a, const JsonValue& b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case JsonValue::Type::Null:
        return true;
    case JsonValue::Type::Bool:
        return a.toBool() == b.toBool();
    case JsonValue::Type::Number:
        return sameNumber(a, b);
    case JsonValue::Type::String:
        return a.toString() == b.toString();
    case JsonValue::Type::Array:
        return std::equal(a.toArray().begin(), a.toArray().end(), b.toArray().begin(), b.toArray().end(),
                          sameValue);
    case JsonValue::Type::Object:
        return std::equal(
            a.toObject().begin(), a.toObject().end(), b.toObject().begin(), b.toObject().end(),
            [](const auto& x, const auto& y) { return x.first == y.first && sameValue(x.second, y.second); });
    }
    return false;
}

// Serialises, checks that the text is JSON to both parsers, and returns what it reads back as.
JsonValue throughText(const JsonValue& value, std::string* text)
{
    *text = value.serialize();
    QJsonParseError error{};
    QJsonDocument::fromJson(QByteArray::fromStdString("[" + *text + "]"), &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError, shown(*text));
    std::string reason;
    const auto reread = JsonValue::parse(*text, &reason);
    FUZZ_CHECK(reread.has_value(), shown(*text + " (" + reason + ")"));
    return *reread;
}

void document(std::string_view input)
{
    const auto value = JsonValue::parse(input);
    if (!value)
        return;
    std::string first;
    const JsonValue reread = throughText(*value, &first);
    std::string second;
    throughText(reread, &second);
    FUZZ_CHECK(first == second, shown(first) + u" then "_s + shown(second));
    FUZZ_CHECK(sameValue(*value, reread), shown(first));
}

void string(std::string_view input)
{
    std::string text;
    const JsonValue reread = throughText(JsonValue(std::string(input)), &text);
    FUZZ_CHECK(reread.isString(), shown(text));
}

void number(const std::uint8_t* data, std::size_t size)
{
    double value = 0;
    if (size < sizeof value)
        return;
    std::memcpy(&value, data, sizeof value);
    std::string text;
    const JsonValue reread = throughText(JsonValue(value), &text);
    if (!std::isfinite(value)) {
        FUZZ_CHECK(reread.isNull(), shown(text));
        return;
    }
    FUZZ_CHECK(reread.isNumber() && reread.toDouble() == value &&
                   std::signbit(reread.toDouble()) == std::signbit(value),
               shown(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    document(input);
    string(input);
    number(data, size);
    return 0;
}
