// The service's JSON reading and writing. What the parser accepts writes to a text that parses back to the
// same value and writes to the same text, and that an independent parser (Qt's) accepts too. Arbitrary
// bytes as a string and arbitrary doubles as numbers also write to JSON that reads back.

#include "FuzzCheck.h"

#include "base/Json.h"

#include <QJsonDocument>
#include <cmath>
#include <cstring>

using quayline::server::Json;
namespace JsonText = quayline::server::JsonText;
using namespace Qt::StringLiterals;

namespace {

QString shown(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Equal values, where a float also keeps its sign (negative zero stays negative zero) and an integer
// stays an integer ("-0" is a signed integer that reads back as the unsigned 0).
bool sameValue(const Json& a, const Json& b)
{
    if (a.is_number_integer() && b.is_number_integer())
        return a == b;
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Json::value_t::number_float: {
        const double x = a.get<double>();
        const double y = b.get<double>();
        return x == y && std::signbit(x) == std::signbit(y);
    }
    case Json::value_t::array:
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameValue);
    case Json::value_t::object:
        return std::equal(a.items().begin(), a.items().end(), b.items().begin(), b.items().end(),
                          [](const auto& x, const auto& y) {
                              return x.key() == y.key() && sameValue(x.value(), y.value());
                          });
    default:
        return a == b;
    }
}

// Writes, checks that the text is JSON to both parsers, and returns what it reads back as.
Json throughText(const Json& value, std::string* text)
{
    *text = JsonText::write(value);
    QJsonParseError error{};
    QJsonDocument::fromJson(QByteArray::fromStdString("[" + *text + "]"), &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError, shown(*text));
    std::string reason;
    const auto reread = JsonText::parse(*text, &reason);
    FUZZ_CHECK(reread.has_value(), shown(*text + " (" + reason + ")"));
    return *reread;
}

void document(std::string_view input)
{
    const auto value = JsonText::parse(input);
    if (!value)
        return;
    std::string first;
    const Json reread = throughText(*value, &first);
    std::string second;
    throughText(reread, &second);
    FUZZ_CHECK(first == second, shown(first) + u" then "_s + shown(second));
    FUZZ_CHECK(sameValue(*value, reread), shown(first));
}

void string(std::string_view input)
{
    std::string text;
    const Json reread = throughText(Json(std::string(input)), &text);
    FUZZ_CHECK(reread.is_string(), shown(text));
}

void number(const std::uint8_t* data, std::size_t size)
{
    double value = 0;
    if (size < sizeof value)
        return;
    std::memcpy(&value, data, sizeof value);
    std::string text;
    const Json reread = throughText(Json(value), &text);
    if (!std::isfinite(value)) {
        FUZZ_CHECK(reread.is_null(), shown(text));
        return;
    }
    FUZZ_CHECK(reread.is_number_float() && reread.get<double>() == value &&
                   std::signbit(reread.get<double>()) == std::signbit(value),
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
