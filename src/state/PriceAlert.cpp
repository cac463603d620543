/*
 * Gives alert directions their stored form and their line in the user's language, hashes alerts,
 * and converts alert lists to and from JSON. rawValue and fromRawValue are inverses, used by the
 * encoder and decoder for the "direction" member. qHash combines the same four members that
 * operator== compares, so equal alerts hash alike.
 */
#include "state/PriceAlert.h"

#include "net/AppError.h"
#include "net/JsonReader.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quayline {

namespace PriceAlertDirections {

const QList<PriceAlertDirection>& all()
{
    // Built once on first call and shared by every caller.
    static const QList<PriceAlertDirection> directions{PriceAlertDirection::Above,
                                                       PriceAlertDirection::Below};
    return directions;
}

QString rawValue(PriceAlertDirection direction)
{
    // Any value other than Above reads as "below".
    return direction == PriceAlertDirection::Above ? u"above"_s : u"below"_s;
}

QString lineText(const QString& subject, PriceAlertDirection direction, const QString& priceText)
{
    // Each direction is its own translatable pattern, so a translation can order subject and price
    // as its grammar needs.
    const QString line = direction == PriceAlertDirection::Above
                             ? QCoreApplication::translate("PriceAlert", "%1 above %2")
                             : QCoreApplication::translate("PriceAlert", "%1 below %2");
    // Both placeholders are filled in one pass, so a "%2" inside the subject is not itself
    // replaced.
    return line.arg(subject, priceText);
}

std::optional<PriceAlertDirection> fromRawValue(const QString& raw)
{
    // Matching is exact and case-sensitive: "Above" gives absent.
    if (raw == u"above"_s)
        return PriceAlertDirection::Above;
    if (raw == u"below"_s)
        return PriceAlertDirection::Below;
    return std::nullopt;
}

} // namespace PriceAlertDirections

size_t qHash(const PriceAlert& alert, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, alert.id);
    seed = combine(seed, alert.instrumentID);
    // The enumerator's integer is hashed, matching its role in equality.
    seed = combine(seed, static_cast<int>(alert.direction));
    seed = combine(seed, alert.targetPrice);
    return seed;
}

namespace PriceAlertCodec {

std::optional<QByteArray> encode(const QList<PriceAlert>& alerts)
{
    QJsonArray array;
    for (const PriceAlert& alert : alerts) {
        // One non-finite target refuses the whole list, as JSON cannot hold it.
        if (!std::isfinite(alert.targetPrice))
            return std::nullopt;
        array.append(QJsonObject{
            {u"id"_s, alert.id},
            {u"instrumentID"_s, alert.instrumentID},
            {u"direction"_s, PriceAlertDirections::rawValue(alert.direction)},
            {u"targetPrice"_s, alert.targetPrice},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<PriceAlert> decode(const QByteArray& bytes)
{
    const QJsonArray array = JsonReader::parseArray(bytes);
    const JsonReader root(QJsonObject{{u"alerts"_s, array}});
    QList<PriceAlert> alerts;
    alerts.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const JsonReader element = root.objectAt(array, i, "alerts"_L1);
        PriceAlert alert;
        alert.id = element.requiredString("id"_L1);
        alert.instrumentID = element.requiredString("instrumentID"_L1);
        const QString direction = element.requiredString("direction"_L1);
        // An unknown direction throws with the element's path and ".direction", failing the whole
        // list.
        const std::optional<PriceAlertDirection> parsed = PriceAlertDirections::fromRawValue(direction);
        if (!parsed)
            throw DecodingError(DecodingError::Kind::InvalidValue,
                                element.path() + u".direction: unknown direction "_s + direction);
        alert.direction = *parsed;
        alert.targetPrice = element.requiredNumber("targetPrice"_L1);
        alerts.append(alert);
    }
    return alerts;
}

} // namespace PriceAlertCodec

} // namespace quayline
