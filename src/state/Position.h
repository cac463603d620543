#pragma once

#include "marketdata/QuoteSnapshot.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace quayline {

// A holding of one instrument: how many units (negative for a short position) and, when the user gave
// it, the average price paid for one.
struct Position {
    QString instrumentID;
    double quantity = 0;
    std::optional<double> averageCost;

    friend bool operator==(const Position&, const Position&) = default;
};

// What a position is worth at a quote.
struct PositionValue {
    // quantity × price.
    double value = 0;
    // quantity × (price − previous close); absent without a previous close.
    std::optional<double> dayChange;

    friend bool operator==(const PositionValue&, const PositionValue&) = default;
};

// The positions summed in one unit of account.
struct PortfolioTotal {
    // The unit the amounts are in ("USD", "points"), see Positions::accountUnit().
    QString unit;
    double value = 0;
    // The sum of the day changes that are known; absent when none is.
    std::optional<double> dayChange;
    // The change against the value at the previous close, in percent; absent without a day change or
    // when that value is zero.
    std::optional<double> dayChangePercent() const;

    friend bool operator==(const PortfolioTotal&, const PortfolioTotal&) = default;
};

namespace Positions {
// The value and day change of `position` at `quote`. Non-finite results (a product past the range of a
// double) are kept as they are; the texts show them as no amount.
PositionValue valueAt(const Position& position, const QuoteSnapshot& quote);
// What an amount of `instrument` is counted in: the currency of a currency unit ("USD/oz" counts in
// "USD"), else the unit itself; "USD" when the instrument has no unit. Amounts of different units are
// never added together.
QString accountUnit(const Instrument& instrument);
// The totals of every position that has a quote, one per unit of account, in the order the units
// first appear in `quotes`.
QList<PortfolioTotal> totals(const QList<Position>& positions, const QList<QuoteSnapshot>& quotes);
} // namespace Positions

// The stored form of a position list: a compact JSON array of objects with the members "instrumentID",
// "quantity" and, when known, "averageCost".
namespace PositionCodec {
// Absent when a number is not finite.
std::optional<QByteArray> encode(const QList<Position>& positions);
// Throws DecodingError when the bytes are not such an array, or a position is not one the user could
// have entered (see PositionBook); one bad element fails the whole list.
QList<Position> decode(const QByteArray& bytes);
} // namespace PositionCodec

} // namespace quayline
