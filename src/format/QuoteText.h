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

// How a change against the previous close reads: "▲ +1.00%", "▲ +1.25" (in the price's decimals, without
// its unit) or "▲ +1.25 (+1.00%)".
enum class ChangeDisplay { Percent, Absolute, Both };

inline constexpr char16_t tickerSeparator[] = u"   \u2022   ";

// `value` as US dollars in `locale` with exactly `decimals` fraction digits. From 1e15 on (by absolute
// value) the amount reads compactly, "$1.0e308"; a value that is not a number reads as
// unavailableAmount().
QString formattedCurrency(double value, int decimals, const QLocale& locale = QLocale());
// What stands for an amount that is not a number: an em dash.
QString unavailableAmount();
// The one price rule: no decimals from 1000 up (by absolute value), two below.
QString priceText(double price, const QLocale& locale = QLocale());
// A price of `instrument`: when the service gave its decimals, written in its unit with them (a currency
// as the locale writes that currency, "¥156.75"; index points as "38,872.00 pts"; any other unit after
// the number as it stands, "2,345.10 USD/oz"); otherwise the one price rule above.
QString priceText(double price, const Instrument& instrument, const QLocale& locale = QLocale());
// `value` in `unit` with exactly `decimals` fraction digits, as priceText() writes it.
QString unitAmount(double value, const QString& unit, int decimals, const QLocale& locale = QLocale());
// An amount of money or points held (a position's value, a total) in `unit`, as priceText() writes a
// price in that unit: no decimals from 1000 up, two below.
QString amountText(double amount, const QString& unit, const QLocale& locale = QLocale());
// The same with its sign always written, "+$1,250" or "-12.50 pts"; zero without one.
QString signedAmountText(double amount, const QString& unit, const QLocale& locale = QLocale());
// A position as the feed list shows it: "10 at $1,234.50", or "10 held" without a cost; a short
// position reads with its minus sign.
QString positionText(double quantity, std::optional<double> averageCost, const Instrument& instrument,
                     const QLocale& locale = QLocale());
// A price the user set (an alert's target), shown back as it is stored: the price rule's decimals, and
// as many more as the value needs (up to 8), so that 2400.5 reads "$2,400.50", not "$2,401".
QString exactPriceText(double price, const QLocale& locale = QLocale());
// The same for a price of `instrument`: at least the instrument's decimals, in its unit.
QString exactPriceText(double price, const Instrument& instrument, const QLocale& locale = QLocale());
// "▲ +1.00%" against the previous close; absent without a usable previous close, or when the change
// is not a finite number.
std::optional<QString> changeText(const QuoteSnapshot& quote, ChangeDisplay display = ChangeDisplay::Percent);
// "+1.25%": a percentage with its sign, as the change text writes it.
QString signedPercentText(double percent);
// The change text, else "Server-backed feed".
QString summaryLine(const QuoteSnapshot& quote, ChangeDisplay display = ChangeDisplay::Percent);
// The change text, else "Live".
QString dropdownPercentText(const QuoteSnapshot& quote, ChangeDisplay display = ChangeDisplay::Percent);
MenuBarTickerSegment tickerTapeSegment(const QuoteSnapshot& quote,
                                       ChangeDisplay display = ChangeDisplay::Percent);
// The segment of a selected instrument without a quote: its symbol and "updating".
MenuBarTickerSegment updatingSegment(const Instrument& instrument);

// The headline quote (the one with `headlineID`, else the first) as a summary; the placeholder
// when there are no quotes.
MenuBarSummary summary(const QList<QuoteSnapshot>& quotes, const QString& headlineID,
                       ChangeDisplay display = ChangeDisplay::Percent);
// The positions as the headline: prefix "Portfolio ", the total value, the day change written as
// `display` asks (the absolute one as a signed amount) and its trend; "Server-backed feed" without a
// day change.
MenuBarSummary portfolioSummary(double value, std::optional<double> dayChange,
                                std::optional<double> dayChangePercent, const QString& unit,
                                ChangeDisplay display = ChangeDisplay::Percent);
// One segment per quote, then one per unavailable instrument.
QList<MenuBarTickerSegment> tickerSegments(const QList<QuoteSnapshot>& quotes,
                                           const QList<Instrument>& unavailableInstruments,
                                           ChangeDisplay display = ChangeDisplay::Percent);
// The words of every segment joined by the ticker separator; empty without segments.
QString tickerText(const QList<MenuBarTickerSegment>& segments);

} // namespace QuoteText

} // namespace quayline
