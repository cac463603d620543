#include "state/PriceParsing.h"

#include <QRegularExpression>
#include <charconv>

using namespace Qt::StringLiterals;

namespace quayline {

namespace PriceParsing {

std::optional<double> parseCDouble(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const char* cursor = bytes.constData();
    const char* const end = cursor + bytes.size();
    bool negative = false;
    if (cursor != end && (*cursor == '+' || *cursor == '-')) {
        negative = *cursor == '-';
        ++cursor;
    }
    std::chars_format format = std::chars_format::general;
    if (end - cursor > 2 && cursor[0] == '0' && (cursor[1] == 'x' || cursor[1] == 'X')) {
        format = std::chars_format::hex;
        cursor += 2;
    }
    // from_chars takes its own sign; one sign is all a number may have.
    if (cursor == end || *cursor == '+' || *cursor == '-')
        return std::nullopt;
    double value = 0;
    const std::from_chars_result result = std::from_chars(cursor, end, value, format);
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return negative ? -value : value;
}

namespace {

AlertPrice number(const QString& cText)
{
    const std::optional<double> value = parseCDouble(cText);
    if (!value)
        return {};
    return {value, AlertPrice::Problem::None};
}

AlertPrice ambiguous()
{
    return {std::nullopt, AlertPrice::Problem::Ambiguous};
}

// Digits grouped by `mark` in threes ("2.400", "1.250.000"), at least one mark.
bool isGrouped(QStringView digits, QChar mark)
{
    static const QRegularExpression byPoint(u"^[0-9]{1,3}(\\.[0-9]{3})+$"_s);
    static const QRegularExpression byComma(u"^[0-9]{1,3}(,[0-9]{3})+$"_s);
    return (mark == u'.' ? byPoint : byComma).match(digits).hasMatch();
}

bool isDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar ch : text) {
        if (ch < u'0' || ch > u'9')
            return false;
    }
    return true;
}

// A number written with a decimal comma, in C form; the text without a sign.
AlertPrice commaDecimal(QStringView text, const QString& sign)
{
    const qsizetype commas = text.count(u',');
    const qsizetype points = text.count(u'.');
    if (commas == 0 && points == 0)
        return number(sign + text.toString());
    if (commas > 0 && points > 0) {
        const qsizetype last = std::max(text.lastIndexOf(u','), text.lastIndexOf(u'.'));
        const QChar decimal = text[last];
        const QChar group = decimal == u',' ? u'.' : u',';
        const QStringView whole = text.first(last);
        const QStringView fraction = text.sliced(last + 1);
        if (text.count(decimal) != 1 || !isGrouped(whole, group) || !isDigits(fraction))
            return {};
        return number(sign + whole.toString().remove(group) + u'.' + fraction.toString());
    }
    // One kind of mark. Several of it can only group thousands.
    const QChar mark = commas > 0 ? u',' : u'.';
    if (commas + points > 1)
        return isGrouped(text, mark) ? number(sign + text.toString().remove(mark)) : AlertPrice{};
    const qsizetype at = text.indexOf(mark);
    const QStringView whole = text.first(at);
    const QStringView fraction = text.sliced(at + 1);
    if ((!whole.isEmpty() && !isDigits(whole)) || !isDigits(fraction))
        return {};
    // One mark before exactly three digits groups thousands in one reading and starts the decimals in
    // the other: "2.400", "1,250".
    if (isGrouped(text, mark))
        return ambiguous();
    return number(sign + whole.toString() + u'.' + fraction.toString());
}

} // namespace

AlertPrice parseAlertPrice(const QString& text, const QLocale& locale)
{
    QString normalized = text;
    normalized.remove(u'$');
    normalized = normalized.trimmed();
    if (locale.decimalPoint() != u","_s) {
        normalized.remove(u',');
        return number(normalized);
    }
    // The locale's own group separator where it is a kind of space (French: a narrow no-break space).
    const QString group = locale.groupSeparator();
    if (group.size() == 1 && group.at(0).isSpace()) {
        normalized.remove(group.at(0));
        normalized.remove(u' ');
        normalized.remove(QChar(0x00A0));
        normalized.remove(QChar(0x202F));
    }
    QString sign;
    if (normalized.startsWith(u'+') || normalized.startsWith(u'-')) {
        sign = normalized.first(1);
        normalized.remove(0, 1);
    }
    // Forms without either mark (exponents, hexadecimal) read as anywhere else.
    return commaDecimal(normalized, sign);
}

} // namespace PriceParsing

} // namespace quayline
