#pragma once

#include "marketdata/Instrument.h"
#include "marketdata/QuoteSnapshot.h"
#include "marketdata/TrendDirection.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <optional>

namespace quayline {

// What the static menu-bar label shows: the headline symbol and price.
struct MenuBarSummary {
    QString prefix;
    QString priceText;
    QString subtitle;
    TrendDirection trend = TrendDirection::Flat;

    // "MARKET", no price, "Loading", flat: shown before any quote has arrived.
    static MenuBarSummary placeholder();

    friend bool operator==(const MenuBarSummary&, const MenuBarSummary&) = default;
};

// One instrument of the scrolling ticker.
struct MenuBarTickerSegment {
    QString leadingText;
    QString valueText;
    TrendDirection valueTrend = TrendDirection::Flat;
    std::optional<QString> detailText;
    TrendDirection detailTrend = TrendDirection::Flat;

    friend bool operator==(const MenuBarTickerSegment&, const MenuBarTickerSegment&) = default;
};

// The texts of the menu bar, the dropdown, the notifications and the settings window.
namespace QuoteText {

inline constexpr char16_t tickerSeparator[] = u"   \u2022   ";

// `value` as US dollars in `locale` with exactly `decimals` fraction digits. From 1e15 on (by absolute
// value) the amount reads compactly, "$1.0e308"; a value that is not a number reads as
// unavailableAmount().
QString formattedCurrency(double value, int decimals, const QLocale& locale = QLocale());
// What stands for an amount that is not a number: an em dash.
QString unavailableAmount();
// The one price rule: no decimals from 1000 up (by absolute value), two below.
QString priceText(double price, const QLocale& locale = QLocale());
// A price the user set (an alert's target), shown back as it is stored: the price rule's decimals, and
// as many more as the value needs (up to 8), so that 2400.5 reads "$2,400.50", not "$2,401".
QString exactPriceText(double price, const QLocale& locale = QLocale());
// "▲ +1.00%" against the previous close; absent without a usable previous close, or when the change
// is not a finite number.
std::optional<QString> changeText(const QuoteSnapshot& quote);
// The change text, else "Server-backed feed".
QString summaryLine(const QuoteSnapshot& quote);
// The change text, else "Live".
QString dropdownPercentText(const QuoteSnapshot& quote);
MenuBarTickerSegment tickerTapeSegment(const QuoteSnapshot& quote);
// The segment of a selected instrument without a quote: its symbol and "updating".
MenuBarTickerSegment updatingSegment(const Instrument& instrument);

// The headline quote (the one with `headlineID`, else the first) as a summary; the placeholder
// when there are no quotes.
MenuBarSummary summary(const QList<QuoteSnapshot>& quotes, const QString& headlineID);
// One segment per quote, then one per unavailable instrument.
QList<MenuBarTickerSegment> tickerSegments(const QList<QuoteSnapshot>& quotes,
                                           const QList<Instrument>& unavailableInstruments);
// The words of every segment joined by the ticker separator; empty without segments.
QString tickerText(const QList<MenuBarTickerSegment>& segments);

} // namespace QuoteText

} // namespace quayline
