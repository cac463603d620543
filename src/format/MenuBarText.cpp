/*
 * Turns quote snapshots into the menu-bar texts: dollar prices under one decimal rule, a change
 * line with a trend arrow and a signed percentage, a headline summary, and a ticker of segments
 * joined into one string. summary() and tickerSegments() are the entry points, and both build on
 * the smaller formatters. tickerText() flattens the segments that tickerSegments() returns. Prices
 * always use the dollar sign, and the fixed words are translated in the MenuBarText context.
 */
#include "format/MenuBarText.h"

#include <QCoreApplication>
#include <cmath>

using namespace Qt::StringLiterals;

// The fixed words go through translate() on each call, so they follow whatever translation is
// loaded at that moment.
MenuBarSummary MenuBarSummary::placeholder()
{
    return MenuBarSummary{QCoreApplication::translate("MenuBarText", "MARKET"), QString(),
                          QCoreApplication::translate("MenuBarText", "Loading"), TrendDirection::Flat};
}

namespace MenuBarText {

QString formattedCurrency(double value, int decimals, const QLocale& requestedLocale)
{
    // A system without a configured locale (the C locale) reads amounts as in US English.
    const QLocale locale = requestedLocale.language() == QLocale::C
                               ? QLocale(QLocale::English, QLocale::UnitedStates)
                               : requestedLocale;
    // Some locales (en_US among them) put negative amounts in parentheses; a price below zero reads
    // with the locale's minus sign instead, "-$1,500".
    if (value < 0) {
        // The magnitude is formatted instead of the value so the locale cannot wrap it in
        // parentheses; if Qt returns no text, the value falls through to the ordinary path below.
        const QString magnitude = locale.toCurrencyString(-value, u"$"_s, decimals);
        if (!magnitude.isEmpty())
            return locale.negativeSign() + magnitude;
    }
    const QString text = locale.toCurrencyString(value, u"$"_s, decimals);
    if (!text.isEmpty())
        return text;
    // When Qt returns no text at all, the shortest round-trip digits after a bare dollar sign
    // still show the value.
    return u"$"_s + QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString priceText(double price, const QLocale& locale)
{
    // The decimals depend on the magnitude: 999.99 reads "$999.99", while 1000 and -1500 drop to
    // whole units, "$1,000" and "-$1,500".
    return formattedCurrency(price, std::abs(price) >= 1000 ? 0 : 2, locale);
}

std::optional<QString> changeText(const QuoteSnapshot& quote)
{
    const std::optional<double> percent = quote.changePercent();
    // Without a percent there is no change line; summaryLine() and dropdownPercentText() supply
    // their own wording instead.
    if (!percent)
        return std::nullopt;
    // The bullet stands for a flat day; the switch swaps in an up or down triangle.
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
    // "%+.2f%%" in the C locale, without the cost of a format string: the digits as
    // QString::number() writes them (the same conversion), a plus sign where they have no minus.
    if (!std::isfinite(*percent))
        return QChar(arrow) + u' ' + QString::asprintf("%+.2f%%", *percent);
    // A percent of 1.234 gives the digits "1.23", so an up day reads "▲ +1.23%"; -0.5 gives
    // "-0.50", and its own minus is kept with no plus added.
    const QString digits = QString::number(*percent, 'f', 2);
    QString text;
    // The four extra units are the arrow, the space, the plus sign and the percent sign.
    text.reserve(digits.size() + 4);
    text.append(QChar(arrow)).append(u' ');
    if (!digits.startsWith(u'-'))
        text.append(u'+');
    text.append(digits).append(u'%');
    return text;
}

QString summaryLine(const QuoteSnapshot& quote)
{
    return changeText(quote).value_or(QCoreApplication::translate("MenuBarText", "Server-backed feed"));
}

QString dropdownPercentText(const QuoteSnapshot& quote)
{
    return changeText(quote).value_or(QCoreApplication::translate("MenuBarText", "Live"));
}

MenuBarTickerSegment tickerTapeSegment(const QuoteSnapshot& quote)
{
    return MenuBarTickerSegment{quote.instrument.symbol, priceText(quote.price), quote.tickerTrend(),
                                changeText(quote), quote.dayTrend()};
}

MenuBarTickerSegment updatingSegment(const Instrument& instrument)
{
    return MenuBarTickerSegment{instrument.symbol, QCoreApplication::translate("MenuBarText", "updating"),
                                TrendDirection::Flat, std::nullopt, TrendDirection::Flat};
}

MenuBarSummary summary(const QList<QuoteSnapshot>& quotes, const QString& headlineID)
{
    if (quotes.isEmpty())
        return MenuBarSummary::placeholder();
    // The first quote is the fallback when no id matches headlineID; the pointer stays valid
    // because the list is held by reference for the whole call.
    const QuoteSnapshot* headline = &quotes.first();
    for (const QuoteSnapshot& quote : quotes) {
        if (quote.instrument.id == headlineID) {
            headline = &quote;
            break;
        }
    }
    // The prefix ends in a space after the symbol; the summary's trend comes from refreshTrend(),
    // while the arrow in the subtitle follows dayTrend().
    return MenuBarSummary{headline->instrument.symbol + u' ', priceText(headline->price),
                          summaryLine(*headline), headline->refreshTrend()};
}

QList<MenuBarTickerSegment> tickerSegments(const QList<QuoteSnapshot>& quotes,
                                           const QList<Instrument>& unavailableInstruments)
{
    QList<MenuBarTickerSegment> segments;
    // The list is reserved once for the full count: one segment per quote, then one "updating"
    // segment per unavailable instrument, in that order.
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
    // The sum counts a separator for every segment, one more than the joined text uses, so the
    // reservation covers the final length.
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

} // namespace MenuBarText
