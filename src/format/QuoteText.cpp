/*
 * Formats prices, amounts, changes and menu-bar texts in a quote's unit and the user's locale,
 * reading the C locale as US English. An amount goes through currencyAmount() when its unit maps
 * to a currency symbol; otherwise it is written as a plain number followed by the unit. Non-finite
 * values become an em dash, and magnitudes from 1e15 up switch to a short scientific form.
 * changeText() builds the arrowed change line, and summaryLine(), dropdownPercentText() and
 * tickerTapeSegment() each fall back to their own wording when it is absent. summary(),
 * portfolioSummary() and tickerSegments() assemble the headline and the ticker from these pieces.
 */
#include "format/QuoteText.h"

#include <QCoreApplication>
#include <QHash>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quayline {

// The fixed words go through translate() on each call in the QuoteText context, so they follow the
// translation loaded at that moment.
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
    // For 1e308, Qt writes "1.0e+308". The mantissa "1.0" takes the locale's decimal mark, and
    // toInt() drops the exponent's plus sign and leading zeros, which gives "1.0e308".
    const QString text = QString::number(magnitude, 'e', 1);
    const qsizetype e = text.indexOf(u'e');
    QString mantissa = text.first(e);
    mantissa.replace(u'.', locale.decimalPoint());
    return mantissa + u'e' + QString::number(text.sliced(e + 1).toInt());
}

// A system without a configured locale (the C locale) reads amounts as in US English.
QLocale readableLocale(const QLocale& requested)
{
    return requested.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : requested;
}

// A symbol of letters ("CHF") set apart from the digits it touches by a no-break space, as locales
// write such symbols ("CHF 0.91"); "$1" and "1 $" stay as they are.
QString spacedFromDigits(QString text, const QString& symbol)
{
    // Only a symbol that starts and ends with a letter qualifies, so "CHF" can be spaced while
    // "CA$" and "$" are returned untouched.
    if (symbol.isEmpty() || !symbol.back().isLetter() || !symbol.front().isLetter())
        return text;
    // Only the first occurrence of the symbol is examined. A digit after it is checked before a
    // digit before it, so "CHF0.91" becomes "CHF 0.91" with a no-break space.
    const qsizetype at = text.indexOf(symbol);
    if (at < 0)
        return text;
    const qsizetype end = at + symbol.size();
    if (end < text.size() && text.at(end).isDigit())
        text.insert(end, QChar(0x00A0));
    else if (at > 0 && text.at(at - 1).isDigit())
        text.insert(at, QChar(0x00A0));
    return text;
}

// `value` in the locale's currency form with `symbol`.
QString currencyAmount(double value, const QString& symbol, int decimals, const QLocale& requestedLocale)
{
    const QLocale locale = readableLocale(requestedLocale);
    // Not a number at all: shown as no price.
    if (!std::isfinite(value))
        return unavailableAmount();
    // The locale's form of one unit ("$1" in en_US) keeps the symbol where the locale puts it. Its
    // "1" is swapped for the scientific digits, and a negative value gets the locale's minus in
    // front, "-$1.0e308".
    if (std::abs(value) >= largestPlainAmount) {
        QString form = locale.toCurrencyString(1.0, symbol, 0);
        form.replace(locale.toString(1), scientific(std::abs(value), locale));
        return value < 0 ? locale.negativeSign() + form : form;
    }
    // Some locales (en_US among them) put negative amounts in parentheses; a price below zero reads
    // with the locale's minus sign instead, "-$1,500".
    if (value < 0) {
        const QString magnitude = locale.toCurrencyString(-value, symbol, decimals);
        if (!magnitude.isEmpty())
            return locale.negativeSign() + spacedFromDigits(magnitude, symbol);
    }
    const QString text = locale.toCurrencyString(value, symbol, decimals);
    if (!text.isEmpty())
        return spacedFromDigits(text, symbol);
    // This is the last resort when Qt returns no text: the symbol in front of the shortest
    // round-trip digits.
    return symbol + QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The symbol of a currency the quotes come in, as most locales write it; empty for a code not known
// here. The locale's own currency is written its own way.
QString currencySymbol(const QString& code, const QLocale& locale)
{
    // A code that is the locale's own currency uses the locale's symbol for it; any other code is
    // looked up in the table below.
    if (locale.currencySymbol(QLocale::CurrencyIsoCode) == code)
        return locale.currencySymbol(QLocale::CurrencySymbol);
    static const QHash<QString, QString> symbols{
        {u"USD"_s, u"$"_s},        {u"EUR"_s, u"\u20AC"_s}, {u"GBP"_s, u"\u00A3"_s}, {u"JPY"_s, u"\u00A5"_s},
        {u"CHF"_s, u"CHF"_s},      {u"CAD"_s, u"CA$"_s},    {u"AUD"_s, u"A$"_s},     {u"NZD"_s, u"NZ$"_s},
        {u"CNY"_s, u"CN\u00A5"_s}, {u"HKD"_s, u"HK$"_s},    {u"SEK"_s, u"SEK"_s},    {u"NOK"_s, u"NOK"_s},
    };
    // An unknown code yields an empty string, which unitAmount() reads as a unit that is not a
    // currency.
    return symbols.value(code);
}

// The unit as it came, without characters that would break a one-line label.
QString printableUnit(const QString& unit)
{
    QString text;
    text.reserve(unit.size());
    for (const QChar c : unit) {
        // Characters that are not printable, such as line breaks and tabs, are dropped; trimmed()
        // then removes outer whitespace.
        if (c.isPrint())
            text.append(c);
    }
    return text.trimmed();
}
} // namespace

QString formattedCurrency(double value, int decimals, const QLocale& requestedLocale)
{
    // Dollars are the fixed symbol here; the large, non-finite and negative cases are all handled
    // by currencyAmount().
    return currencyAmount(value, u"$"_s, decimals, requestedLocale);
}

QString unavailableAmount()
{
    return u"\u2014"_s;
}

QString priceText(double price, const QLocale& locale)
{
    return formattedCurrency(price, std::abs(price) >= 1000 ? 0 : 2, locale);
}

QString priceText(double price, const Instrument& instrument, const QLocale& locale)
{
    // Without service decimals, the instrument's unit is ignored and the dollar price rule
    // applies.
    if (!instrument.decimals)
        return priceText(price, locale);
    return unitAmount(price, instrument.unit, *instrument.decimals, locale);
}

QString unitAmount(double value, const QString& unit, int decimals, const QLocale& requestedLocale)
{
    const QLocale locale = readableLocale(requestedLocale);
    // The symbol is looked up against the readable locale, so under the C locale it is compared
    // with US dollars.
    const QString symbol = currencySymbol(unit, locale);
    if (!symbol.isEmpty())
        return currencyAmount(value, symbol, decimals, locale);
    // Currency units have already returned above; from here the number is written by the locale,
    // with the unit after it.
    if (!std::isfinite(value))
        return unavailableAmount();
    const QString number =
        std::abs(value) >= largestPlainAmount
            ? (value < 0 ? locale.negativeSign() : QString()) + scientific(std::abs(value), locale)
            : locale.toString(value, 'f', decimals);
    const QString written =
        unit == u"points"_s ? QCoreApplication::translate("QuoteText", "pts") : printableUnit(unit);
    return written.isEmpty() ? number : number + u' ' + written;
}

QString amountText(double amount, const QString& unit, const QLocale& locale)
{
    // This uses the same threshold as the price rule: 999.5 keeps two decimals and 1000 keeps
    // none.
    return unitAmount(amount, unit, std::abs(amount) >= 1000 ? 0 : 2, locale);
}

QString signedAmountText(double amount, const QString& unit, const QLocale& locale)
{
    const QString text = amountText(amount, unit, locale);
    // NaN, infinities, negatives and zero keep the text amountText() wrote; negatives already
    // carry the minus written by the formatter.
    if (!std::isfinite(amount) || amount < 0 || amount == 0)
        return text;
    // Only a positive finite amount gets the locale's plus sign in front.
    return readableLocale(locale).positiveSign() + text;
}

QString exactPriceText(double price, const Instrument& instrument, const QLocale& locale)
{
    // Without service decimals, or for a non-finite price, the dollar rule of the overload without
    // an instrument applies.
    if (!instrument.decimals || !std::isfinite(price))
        return exactPriceText(price, locale);
    int decimals = *instrument.decimals;
    // The decimals grow from the instrument's own count until the printed digits read back as the
    // same double, or until 8 is reached. A starting count of 8 or more is used as it is.
    while (decimals < 8 && QString::number(price, 'f', decimals).toDouble() != price)
        ++decimals;
    return unitAmount(price, instrument.unit, decimals, locale);
}

QString positionText(double quantity, std::optional<double> averageCost, const Instrument& instrument,
                     const QLocale& requestedLocale)
{
    const QLocale locale = readableLocale(requestedLocale);
    // The quantity uses the shortest round-trip digits with no fixed decimals: 10 reads "10", 2.5
    // reads "2.5", and a short position keeps its minus.
    const QString amount = locale.toString(quantity, 'f', QLocale::FloatingPointShortest);
    if (!averageCost)
        return QCoreApplication::translate("QuoteText", "%1 held").arg(amount);
    return QCoreApplication::translate("QuoteText", "%1 at %2")
        .arg(amount, exactPriceText(*averageCost, instrument, locale));
}

QString exactPriceText(double price, const QLocale& locale)
{
    if (!std::isfinite(price))
        return priceText(price, locale);
    // The search starts from the price rule and widens if needed. For 0.125, two digits do not
    // read back exactly, so the loop tries 3 and stops there: "$0.125".
    int decimals = std::abs(price) >= 1000 ? 0 : 2;
    const auto exact = [price](int places) {
        return QString::number(price, 'f', places).toDouble() == price;
    };
    if (!exact(decimals)) {
        // A price from 1000 up that fails at zero decimals restarts at 2, so a fractional
        // thousand-level price never shows one decimal.
        decimals = 2;
        while (decimals < 8 && !exact(decimals))
            ++decimals;
    }
    return formattedCurrency(price, decimals, locale);
}

namespace {
// `value` with an explicit sign in the C locale ("%+.Nf"), without the cost of a format string: the
// digits as QString::number() writes them (the same conversion), a plus sign where they have no minus.
// An absurd value reads compactly, "+1.0e306".
QString signedNumber(double value, int decimals)
{
    // Huge values use the C locale's scientific form with an ASCII minus, so the sign check below
    // works the same for both branches.
    const QString digits = std::abs(value) >= largestPlainAmount
                               ? (value < 0 ? u"-"_s : QString()) + scientific(std::abs(value), QLocale::c())
                               : QString::number(value, 'f', decimals);
    // Only digits without a minus get a plus, so zero reads "+0.00".
    return digits.startsWith(u'-') ? digits : u'+' + digits;
}
} // namespace

std::optional<QString> changeText(const QuoteSnapshot& quote, ChangeDisplay display)
{
    const std::optional<double> percent = quote.changePercent();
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
    // A change that is not a number is no change to show.
    if (!std::isfinite(*percent))
        return std::nullopt;
    const QString percentText = signedPercentText(*percent);
    if (display == ChangeDisplay::Percent)
        return QChar(arrow) + u' ' + percentText;
    // The absolute change is the price minus the previous close; a non-finite difference also
    // yields no text.
    const double difference = quote.price - *quote.previousClose;
    if (!std::isfinite(difference))
        return std::nullopt;
    // The absolute change uses the instrument's decimals when known, else the price rule on the
    // current price, so a price of 1,250 gives whole units such as "+12".
    const int decimals = quote.instrument.decimals.value_or(std::abs(quote.price) >= 1000 ? 0 : 2);
    const QString absoluteText = signedNumber(difference, decimals);
    if (display == ChangeDisplay::Absolute)
        return QChar(arrow) + u' ' + absoluteText;
    // The remaining mode, Both, puts the percentage in parentheses after the absolute change.
    return QChar(arrow) + u' ' + absoluteText + u" ("_s + percentText + u')';
}

QString signedPercentText(double percent)
{
    return signedNumber(percent, 2) + u'%';
}

QString summaryLine(const QuoteSnapshot& quote, ChangeDisplay display)
{
    return changeText(quote, display)
        .value_or(QCoreApplication::translate("QuoteText", "Server-backed feed"));
}

QString dropdownPercentText(const QuoteSnapshot& quote, ChangeDisplay display)
{
    return changeText(quote, display).value_or(QCoreApplication::translate("QuoteText", "Live"));
}

MenuBarTickerSegment tickerTapeSegment(const QuoteSnapshot& quote, ChangeDisplay display)
{
    return MenuBarTickerSegment{quote.instrument.symbol, priceText(quote.price, quote.instrument),
                                quote.tickerTrend(), changeText(quote, display), quote.dayTrend()};
}

MenuBarTickerSegment updatingSegment(const Instrument& instrument)
{
    return MenuBarTickerSegment{instrument.symbol, QCoreApplication::translate("QuoteText", "updating"),
                                TrendDirection::Flat, std::nullopt, TrendDirection::Flat};
}

MenuBarSummary summary(const QList<QuoteSnapshot>& quotes, const QString& headlineID, ChangeDisplay display)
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
    // The price goes through the instrument's unit and decimals; the trend comes from
    // refreshTrend(), while the subtitle's arrow follows dayTrend().
    return MenuBarSummary{headline->instrument.symbol + u' ',
                          priceText(headline->price, headline->instrument), summaryLine(*headline, display),
                          headline->refreshTrend()};
}

MenuBarSummary portfolioSummary(double value, std::optional<double> dayChange,
                                std::optional<double> dayChangePercent, const QString& unit,
                                ChangeDisplay display)
{
    MenuBarSummary summary;
    summary.prefix = QCoreApplication::translate("QuoteText", "Portfolio") + u' ';
    summary.priceText = amountText(value, unit);
    // Without a day change, the trend is flat and the arrow below is a bullet.
    const TrendDirection trend = dayChange ? trendOf(*dayChange) : TrendDirection::Flat;
    summary.trend = trend;
    const char16_t arrow = trend == TrendDirection::Up     ? u'\u25B2'
                           : trend == TrendDirection::Down ? u'\u25BC'
                                                           : u'\u2022';
    // A missing or non-finite part becomes an empty string, which the choice below treats as
    // absent.
    const QString absolute =
        dayChange && std::isfinite(*dayChange) ? signedAmountText(*dayChange, unit) : QString();
    const QString percent = dayChangePercent && std::isfinite(*dayChangePercent)
                                ? signedPercentText(*dayChangePercent)
                                : QString();
    QString change;
    // Absolute mode, or any mode without a percent, shows the absolute part. Both shows both parts
    // only when the absolute one exists and otherwise falls back to the percent, and Percent shows
    // the percent.
    if (display == ChangeDisplay::Absolute || percent.isEmpty())
        change = absolute;
    else if (display == ChangeDisplay::Both && !absolute.isEmpty())
        change = absolute + u" ("_s + percent + u')';
    else
        change = percent;
    // An empty change line reads "Server-backed feed", so an arrow never appears without a change
    // after it.
    summary.subtitle = change.isEmpty() ? QCoreApplication::translate("QuoteText", "Server-backed feed")
                                        : QChar(arrow) + u' ' + change;
    return summary;
}

QList<MenuBarTickerSegment> tickerSegments(const QList<QuoteSnapshot>& quotes,
                                           const QList<Instrument>& unavailableInstruments,
                                           ChangeDisplay display)
{
    QList<MenuBarTickerSegment> segments;
    // The list is reserved once for the full count: one segment per quote, then one "updating"
    // segment per unavailable instrument, in that order.
    segments.reserve(quotes.size() + unavailableInstruments.size());
    for (const QuoteSnapshot& quote : quotes)
        segments.append(tickerTapeSegment(quote, display));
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

} // namespace QuoteText

} // namespace quayline
