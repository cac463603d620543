#pragma once

#include <QCborMap>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace quayline {

// Strict, typed reading of JSON records. A required key must be present with a value of exactly the
// stated JSON type (null counts as missing); an optional key may be missing or null. Every failure
// throws DecodingError naming the path of the offending value.
class JsonReader {
public:
    // Parses a body that must be one JSON object.
    static QJsonObject parseObject(const QByteArray& body);
    // Parses a body that must be one JSON array.
    static QJsonArray parseArray(const QByteArray& body);

    JsonReader(QJsonObject object, QString path = QStringLiteral("$"));

    QString requiredString(QLatin1StringView key) const;
    std::optional<QString> optionalString(QLatin1StringView key) const;
    double requiredNumber(QLatin1StringView key) const;
    std::optional<double> optionalNumber(QLatin1StringView key) const;
    // A JSON integer that fits in 64 bits, kept exact.
    qint64 requiredInteger(QLatin1StringView key) const;
    bool requiredBool(QLatin1StringView key) const;
    QJsonArray requiredArray(QLatin1StringView key) const;
    QList<QString> requiredStringArray(QLatin1StringView key) const;

    // A reader for element `index` of an array found at `key`, which must be an object. `key` is
    // kept for the element's path and must outlive the reader (a literal).
    JsonReader objectAt(const QJsonArray& array, qsizetype index, QLatin1StringView key) const;

    const QString& path() const;

private:
    // An element's reader: its path is written out only when something asks for it (a failure),
    // not for every element read.
    JsonReader(QJsonObject object, const JsonReader& parent, QLatin1StringView key, qsizetype index);

    // The value at `key`, read in place; none when the key is missing or null.
    std::optional<QJsonValueConstRef> present(QLatin1StringView key) const;
    QJsonValueConstRef required(QLatin1StringView key) const;
    QString pathOf(QLatin1StringView key) const;

    QJsonObject m_object;
    // The same members seen as a map, sharing the object's data, for finding keys (see present()).
    QCborMap m_members;
    mutable QString m_path;
    // For an element whose path is not written out yet: the array's path and the element's index.
    QString m_arrayPath;
    QLatin1StringView m_arrayKey;
    qsizetype m_index = -1;
};

} // namespace quayline
