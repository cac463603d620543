#include "format/QuoteText.h"

#include <QCoreApplication>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quayline {

MenuBarSummary MenuBarSummary::placeholder()
{
    return MenuBarSummary{QCoreApplication::translate("QuoteText", "MARKET"), QString(),
                          QCoreApplication::translate("QuoteText", "Loading"), TrendDirection::Flat};
}

namespace QuoteText {

namespace {
// From this magnitude on an amount reads in a compact scientific form: no real price gets there, and
// its full digits (up to 309 of them) would fill the panel.
constexpr double largestPlainAmount = 1e15;

// "1.0e308", with the locale's decimal mark.
QString scientific(double magnitude, const QLocale& locale)
{
    const QString text = QString::number(magnitude, 'e', 1);
    const qsizetype e = text.indexOf(u'e');
    QString mantissa = text.first(e);
    mantissa.replace(u'.', locale.decimalPoint());
    return mantissa + u'e' + QString::number(text.sliced(e + 1).toInt());
}

// The amount in the locale's currency form, the scientific number in place of the digits.
QString compactCurrency(double value, const QLocale& locale)
{
    QString form = locale.toCurrencyString(1.0, u"$"_s, 0);
    form.replace(locale.toString(1), scientific(std::abs(value), locale));
    return value < 0 ? locale.negativeSign() + form : form;
}
} // namespace

QString formattedCurrency(double value, int decimals, const QLocale& requestedLocale)
{
    // A system without a configured locale (the C locale) reads amounts as in US English.
    const QLocale locale = requestedLocale.language() == QLocale::C
                               ? QLocale(QLocale::English, QLocale::UnitedStates)
                               : requestedLocale;
    // Not a number at all: shown as no price.
    if (!std::isfinite(value))
        return unavailableAmount();
    if (std::abs(value) >= largestPlainAmount)
        return compactCurrency(value, locale);
    // Some locales (en_US among them) put negative amounts in parentheses; a price below zero reads
    // with the locale's minus sign instead, "-$1,500".
    if (value < 0) {
        const QString magnitude = locale.toCurrencyString(-value, u"$"_s, decimals);
        if (!magnitude.isEmpty())
            return locale.negativeSign() + magnitude;
    }
    const QString text = locale.toCurrencyString(value, u"$"_s, decimals);
    if (!text.isEmpty())
        return text;
    return u"$"_s + QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString unavailableAmount()
{
    return u"\u2014"_s;
}

QString priceText(double price, const QLocale& locale)
{
    return formattedCurrency(price, std::abs(price) >= 1000 ? 0 : 2, locale);
}

QString exactPriceText(double price, const QLocale& locale)
{
    if (!std::isfinite(price))
        return priceText(price, locale);
    int decimals = std::abs(price) >= 1000 ? 0 : 2;
    const auto exact = [price](int places) {
        return QString::number(price, 'f', places).toDouble() == price;
    };
    if (!exact(decimals)) {
        decimals = 2;
        while (decimals < 8 && !exact(decimals))
            ++decimals;
    }
    return formattedCurrency(price, decimals, locale);
}

std::optional<QString> changeText(const QuoteSnapshot& quote)
{
    const std::optional<double> percent = quote.changePercent();
    if (!percent)
        return std::nullopt;
    char16_t arrow = u'\u2022';
    switch (quote.dayTrend()) {
    case TrendDirection::Up:
        arrow = u'\u25B2';
        break;
    case TrendDirection::Down:
        arrow = u'\u25BC';
        break;
    case TrendDirection::Flat:
        break;
    }
    // A change that is not a number is no change to show.
    if (!std::isfinite(*percent))
        return std::nullopt;
    // "%+.2f%%" in the C locale, without the cost of a format string: the digits as
    // QString::number() writes them (the same conversion), a plus sign where they have no minus. An
    // absurd change reads compactly, "+1.0e306%".
    const QString digits =
        std::abs(*percent) >= largestPlainAmount
            ? (*percent < 0 ? u"-"_s : QString()) + scientific(std::abs(*percent), QLocale::c())
            : QString::number(*percent, 'f', 2);
    QString text;
    text.reserve(digits.size() + 4);
    text.append(QChar(arrow)).append(u' ');
    if (!digits.startsWith(u'-'))
        text.append(u'+');
    text.append(digits).append(u'%');
    return text;
}

QString summaryLine(const QuoteSnapshot& quote)
{
    return changeText(quote).value_or(QCoreApplication::translate("QuoteText", "Server-backed feed"));
}

QString dropdownPercentText(const QuoteSnapshot& quote)
{
    return changeText(quote).value_or(QCoreApplication::translate("QuoteText", "Live"));
}

MenuBarTickerSegment tickerTapeSegment(const QuoteSnapshot& quote)
{
    return MenuBarTickerSegment{quote.instrument.symbol, priceText(quote.price), quote.tickerTrend(),
                                changeText(quote), quote.dayTrend()};
}

MenuBarTickerSegment updatingSegment(const Instrument& instrument)
{
    return MenuBarTickerSegment{instrument.symbol, QCoreApplication::translate("QuoteText", "updating"),
                                TrendDirection::Flat, std::nullopt, TrendDirection::Flat};
}

MenuBarSummary summary(const QList<QuoteSnapshot>& quotes, const QString& headlineID)
{
    if (quotes.isEmpty())
        return MenuBarSummary::placeholder();
    const QuoteSnapshot* headline = &quotes.first();
    for (const QuoteSnapshot& quote : quotes) {
        if (quote.instrument.id == headlineID) {
            headline = &quote;
            break;
        }
    }
    return MenuBarSummary{headline->instrument.symbol + u' ', priceText(headline->price),
                          summaryLine(*headline), headline->refreshTrend()};
}

QList<MenuBarTickerSegment> tickerSegments(const QList<QuoteSnapshot>& quotes,
                                           const QList<Instrument>& unavailableInstruments)
{
    QList<MenuBarTickerSegment> segments;
    segments.reserve(quotes.size() + unavailableInstruments.size());
    for (const QuoteSnapshot& quote : quotes)
        segments.append(tickerTapeSegment(quote));
    for (const Instrument& instrument : unavailableInstruments)
        segments.append(updatingSegment(instrument));
    return segments;
}

QString tickerText(const QList<MenuBarTickerSegment>& segments)
{
    // Written into one text of the right size, without a text per segment.
    const QStringView separator(tickerSeparator);
    qsizetype size = 0;
    for (const MenuBarTickerSegment& segment : segments) {
        size += segment.leadingText.size() + 1 + segment.valueText.size() + separator.size();
        if (segment.detailText)
            size += 1 + segment.detailText->size();
    }
    QString text;
    text.reserve(size);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const MenuBarTickerSegment& segment = segments.at(i);
        if (i > 0)
            text.append(separator);
        text.append(segment.leadingText).append(u' ').append(segment.valueText);
        if (segment.detailText)
            text.append(u' ').append(*segment.detailText);
    }
    return text;
}

} // namespace QuoteText

} // namespace quayline
