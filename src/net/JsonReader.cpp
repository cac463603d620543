/*
 * Reads typed values out of JSON bodies and reports every mismatch as a DecodingError that names
 * where it happened. parseObject() and parseArray() parse a body and check its top-level type. A
 * JsonReader wraps one object and its path. Its required and optional accessors look up keys
 * through present(), which treats null as absent, and then check the type. objectAt() makes a
 * reader for an object inside an array, whose path extends the parent's, so an error reads like
 * "$.quotes[2].symbol: missing" for a root reader with path $.
 */
#include "net/JsonReader.h"

#include "net/AppError.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace quayline {

namespace {
QJsonDocument parseDocument(const QByteArray& body)
{
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Any parse failure is Corrupted, with Qt's message and the byte offset where parsing stopped.
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(
            DecodingError::Kind::Corrupted,
            QStringLiteral("$: not valid JSON (%1 at offset %2)").arg(error.errorString()).arg(error.offset));
    return document;
}

// Names the found type in mismatch messages. An Undefined value, such as an array index out of
// range, reads as "nothing".
QString typeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a Boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// Because it never returns, callers can read the value right after the type check with no further
// branch.
[[noreturn]] void mismatch(const QString& path, const QJsonValue& value, const char* expected)
{
    throw DecodingError(DecodingError::Kind::TypeMismatch,
                        QStringLiteral("%1: expected %2, found %3")
                            .arg(path, QString::fromLatin1(expected), typeName(value)));
}
} // namespace

QJsonObject JsonReader::parseObject(const QByteArray& body)
{
    const QJsonDocument document = parseDocument(body);
    // Valid JSON with the wrong top level is a TypeMismatch at $, not Corrupted.
    if (!document.isObject())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QStringLiteral("$: expected an object"));
    return document.object();
}

QJsonArray JsonReader::parseArray(const QByteArray& body)
{
    const QJsonDocument document = parseDocument(body);
    if (!document.isArray())
        throw DecodingError(DecodingError::Kind::TypeMismatch, QStringLiteral("$: expected an array"));
    return document.array();
}

// m_members is a CBOR copy of the same object, used only to find a key's position in present().
JsonReader::JsonReader(QJsonObject object, QString path)
    : m_object(std::move(object))
    , m_members(QCborMap::fromJsonObject(m_object))
    , m_path(std::move(path))
{
}

// A reader for an array element copies the parent's path with the key and index, and leaves its
// own path to be built on first use by path().
JsonReader::JsonReader(QJsonObject object, const JsonReader& parent, QLatin1StringView key, qsizetype index)
    : m_object(std::move(object))
    , m_members(QCborMap::fromJsonObject(m_object))
    , m_arrayPath(parent.path())
    , m_arrayKey(key)
    , m_index(index)
{
}

const QString& JsonReader::path() const
{
    // Built once, on first request: parent path $, key quotes and index 2 give "$.quotes[2]".
    // Readers made with an explicit path never take this branch.
    if (m_index >= 0 && m_path.isEmpty())
        m_path = m_arrayPath + QLatin1Char('.') + m_arrayKey + QLatin1Char('[') + QString::number(m_index) +
                 QLatin1Char(']');
    return m_path;
}

QString JsonReader::pathOf(QLatin1StringView key) const
{
    return path() + QLatin1Char('.') + key;
}

std::optional<QJsonValueConstRef> JsonReader::present(QLatin1StringView key) const
{
    // An object holds each key once, in the same order in both views. A scan that compares lengths
    // first finds a key of a record this size sooner than the object's ordered search, whose every
    // step is a full text comparison.
    const QCborMap::ConstIterator member = m_members.constFind(key);
    if (member == m_members.constEnd())
        return std::nullopt;
    // The member's position in the CBOR map is applied as an offset to the JSON object's iterator
    // to reach the same member.
    const QJsonObject::const_iterator found = m_object.constBegin() + (member - m_members.constBegin());
    // A null counts as absent, so required accessors report it as missing and optional ones give
    // nullopt.
    if ((*found).isNull())
        return std::nullopt;
    return *found;
}

QJsonValueConstRef JsonReader::required(QLatin1StringView key) const
{
    const std::optional<QJsonValueConstRef> value = present(key);
    // For example "$.price: missing" when the key is absent or null.
    if (!value)
        throw DecodingError(DecodingError::Kind::MissingKey, pathOf(key) + QStringLiteral(": missing"));
    return *value;
}

QString JsonReader::requiredString(QLatin1StringView key) const
{
    const QJsonValueConstRef value = required(key);
    if (!value.isString())
        mismatch(pathOf(key), value, "a string");
    return value.toString();
}

std::optional<QString> JsonReader::optionalString(QLatin1StringView key) const
{
    const std::optional<QJsonValueConstRef> value = present(key);
    if (!value)
        return std::nullopt;
    // Absence is allowed, but a present value of the wrong type still throws.
    if (!value->isString())
        mismatch(pathOf(key), *value, "a string");
    return value->toString();
}

double JsonReader::requiredNumber(QLatin1StringView key) const
{
    const QJsonValueConstRef value = required(key);
    if (!value.isDouble())
        mismatch(pathOf(key), value, "a number");
    return value.toDouble();
}

std::optional<double> JsonReader::optionalNumber(QLatin1StringView key) const
{
    const std::optional<QJsonValueConstRef> value = present(key);
    if (!value)
        return std::nullopt;
    if (!value->isDouble())
        mismatch(pathOf(key), *value, "a number");
    return value->toDouble();
}

qint64 JsonReader::requiredInteger(QLatin1StringView key) const
{
    const QJsonValueConstRef value = required(key);
    if (!value.isDouble())
        mismatch(pathOf(key), value, "an integer");
    // Integers that fit in 64 bits are held exactly by the parser; a fraction or an out-of-range
    // number is not an integer.
    const QVariant variant = value.toVariant();
    // A LongLong variant means the parser held the number as an exact integer, so no rounding can
    // have happened.
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    // Otherwise a whole double within plus or minus 2^53, where every integer is exact, is
    // accepted: 1e3 gives 1000, while 2.5 or 1e20 throws InvalidValue.
    if (std::isfinite(number) && std::trunc(number) == number && number >= -9007199254740992.0 &&
        number <= 9007199254740992.0)
        return static_cast<qint64>(number);
    throw DecodingError(DecodingError::Kind::InvalidValue,
                        pathOf(key) + QStringLiteral(": not an integer that fits in 64 bits"));
}

bool JsonReader::requiredBool(QLatin1StringView key) const
{
    const QJsonValueConstRef value = required(key);
    if (!value.isBool())
        mismatch(pathOf(key), value, "a Boolean");
    return value.toBool();
}

QJsonArray JsonReader::requiredArray(QLatin1StringView key) const
{
    const QJsonValueConstRef value = required(key);
    if (!value.isArray())
        mismatch(pathOf(key), value, "an array");
    return value.toArray();
}

QList<QString> JsonReader::requiredStringArray(QLatin1StringView key) const
{
    const QJsonArray array = requiredArray(key);
    QList<QString> result;
    result.reserve(array.size());
    // The first non-string element throws with its index in the path, such as "$.tags[1]: expected
    // a string, found a number".
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        if (!element.isString())
            mismatch(QStringLiteral("%1[%2]").arg(pathOf(key)).arg(i), element, "a string");
        result.append(element.toString());
    }
    return result;
}

JsonReader JsonReader::objectAt(const QJsonArray& array, qsizetype index, QLatin1StringView key) const
{
    // An index past the end gives Undefined, so it is reported as a mismatch that found "nothing".
    const QJsonValue element = array.at(index);
    if (!element.isObject())
        mismatch(QStringLiteral("%1[%2]").arg(pathOf(key)).arg(index), element, "an object");
    // The element's reader keeps this reader as its parent path, so its own errors continue the
    // chain.
    return JsonReader(element.toObject(), *this, key, index);
}

} // namespace quayline
