/*
 * Values positions at quotes, sums them per unit of account, and converts position lists to and
 * from their stored JSON form. valueAt feeds totals, which looks up the unit of each quote's
 * instrument through accountUnit and adds into the matching total, so totals come out in the order
 * their units first appear among the quotes. The codec refuses to write any non-finite number. On
 * reading it applies PositionBook's entry checks and allows one position per instrument, failing
 * the whole list on any bad element.
 */
#include "state/Position.h"

#include "net/AppError.h"
#include "net/JsonReader.h"
#include "state/PositionBook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quayline {

std::optional<double> PortfolioTotal::dayChangePercent() const
{
    if (!dayChange)
        return std::nullopt;
    // The value at the previous close. The absolute value keeps the percent's sign equal to the
    // money change's, also for a short: value 110 with change 10 gives base 100 and 10%; value
    // -110 with change -10 gives base -100 and -10%.
    const double base = value - *dayChange;
    // A zero base would divide by zero; a non-finite base comes from an infinite value or change.
    if (base == 0 || !std::isfinite(base))
        return std::nullopt;
    return *dayChange / std::abs(base) * 100;
}

namespace Positions {

PositionValue valueAt(const Position& position, const QuoteSnapshot& quote)
{
    PositionValue result;
    // A negative quantity (short) gives a negative value and a day change of opposite sign to the
    // price move.
    result.value = position.quantity * quote.price;
    if (quote.previousClose)
        result.dayChange = position.quantity * (quote.price - *quote.previousClose);
    return result;
}

QString accountUnit(const Instrument& instrument)
{
    const QString unit = instrument.unit.trimmed();
    if (unit.isEmpty())
        return u"USD"_s;
    // "USD/oz", "USD/t": an amount of money per unit of the goods.
    const qsizetype slash = unit.indexOf(u'/');
    // Only a three-character prefix unchanged by upper-casing counts as a currency: "USD/oz" gives
    // "USD", while "usd/oz" and "points" are returned whole.
    if (slash == 3 && unit.first(3).isUpper())
        return unit.first(3);
    return unit;
}

QList<PortfolioTotal> totals(const QList<Position>& positions, const QList<QuoteSnapshot>& quotes)
{
    QList<PortfolioTotal> result;
    // Quotes drive the outer loop so unit order follows the quotes; a position with no matching
    // quote adds nothing.
    for (const QuoteSnapshot& quote : quotes) {
        for (const Position& position : positions) {
            if (position.instrumentID != quote.instrument.id)
                continue;
            const PositionValue value = valueAt(position, quote);
            const QString unit = accountUnit(quote.instrument);
            auto total = std::find_if(result.begin(), result.end(),
                                      [&](const PortfolioTotal& entry) { return entry.unit == unit; });
            if (total == result.end()) {
                // A new total starts with no day change, so a unit whose quotes all lack a
                // previous close keeps it absent.
                result.append(PortfolioTotal{unit, 0, std::nullopt});
                total = result.end() - 1;
            }
            total->value += value.value;
            // The first known change starts the sum from 0: changes absent, 5 and -2 give 3.
            if (value.dayChange)
                total->dayChange = total->dayChange.value_or(0) + *value.dayChange;
        }
    }
    return result;
}

} // namespace Positions

namespace PositionCodec {

std::optional<QByteArray> encode(const QList<Position>& positions)
{
    QJsonArray array;
    for (const Position& position : positions) {
        // JSON has no form for NaN or infinity, so one such number refuses the whole list.
        if (!std::isfinite(position.quantity) ||
            (position.averageCost && !std::isfinite(*position.averageCost)))
            return std::nullopt;
        QJsonObject object{{u"instrumentID"_s, position.instrumentID}, {u"quantity"_s, position.quantity}};
        // The member is left out when absent, which decode's optionalNumber reads back as absent.
        if (position.averageCost)
            object.insert(u"averageCost"_s, *position.averageCost);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<Position> decode(const QByteArray& bytes)
{
    const QJsonArray array = JsonReader::parseArray(bytes);
    // Wrapping the array under "positions" gives objectAt a root, so element paths in errors start
    // from that name.
    const JsonReader root(QJsonObject{{u"positions"_s, array}});
    QList<Position> positions;
    positions.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const JsonReader element = root.objectAt(array, i, "positions"_L1);
        Position position;
        position.instrumentID = element.requiredString("instrumentID"_L1);
        position.quantity = element.requiredNumber("quantity"_L1);
        position.averageCost = element.optionalNumber("averageCost"_L1);
        // These are the same limits PositionBook::set enforces, so a stored list holds only
        // positions a user could have entered; a zero quantity is refused here, since set removes
        // instead of storing it.
        if (position.instrumentID.isEmpty() || !PositionBook::isValidQuantity(position.quantity) ||
            (position.averageCost && !PositionBook::isValidCost(*position.averageCost)))
            throw DecodingError(DecodingError::Kind::InvalidValue,
                                element.path() + u": not a position that can be entered"_s);
        // Each element is checked against all earlier ones; a repeated instrument fails the whole
        // list.
        if (std::any_of(positions.cbegin(), positions.cend(),
                        [&](const Position& other) { return other.instrumentID == position.instrumentID; }))
            throw DecodingError(DecodingError::Kind::InvalidValue,
                                element.path() + u": a second position of "_s + position.instrumentID);
        positions.append(position);
    }
    return positions;
}

} // namespace PositionCodec

} // namespace quayline
