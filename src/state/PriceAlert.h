#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

namespace quayline {

// Which crossing of the target fires an alert.
enum class PriceAlertDirection { Above, Below };

namespace PriceAlertDirections {
// Every direction, in menu order.
const QList<PriceAlertDirection>& all();
// "above" / "below": the stored form.
QString rawValue(PriceAlertDirection direction);
std::optional<PriceAlertDirection> fromRawValue(const QString& raw);
// What an alert reads as, in the user's language: "GC above $1,500" for `subject` "GC" and the
// price text "$1,500".
QString lineText(const QString& subject, PriceAlertDirection direction, const QString& priceText);
} // namespace PriceAlertDirections

// A standing order: notify when the price of `instrumentID` crosses `targetPrice` in `direction`.
struct PriceAlert {
    QString id;
    QString instrumentID;
    PriceAlertDirection direction = PriceAlertDirection::Above;
    double targetPrice = 0;

    friend bool operator==(const PriceAlert&, const PriceAlert&) = default;
};

size_t qHash(const PriceAlert& alert, size_t seed = 0) noexcept;

// The stored form of an alert list: a compact JSON array of objects with the members "id",
// "instrumentID", "direction" and "targetPrice".
namespace PriceAlertCodec {
// Absent when the list cannot be written as JSON (a target that is not a finite number).
std::optional<QByteArray> encode(const QList<PriceAlert>& alerts);
// Throws DecodingError when the bytes are not such an array; one bad element fails the whole list.
QList<PriceAlert> decode(const QByteArray& bytes);
} // namespace PriceAlertCodec

} // namespace quayline
