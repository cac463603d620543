#include "state/AppSettingsStore.h"

#include "service/AppError.h"
#include "service/IdentifierOrder.h"

#include <QLoggingCategory>
#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcSettings, "quayline.settings")

namespace {
constexpr std::array<PreferenceEntry, 11> schema{{
    {Preference::SelectedInstrumentIDs, "selectedInstrumentIDs"_L1, PreferenceType::TextList},
    {Preference::HeadlineInstrumentID, "headlineInstrumentID"_L1, PreferenceType::Text},
    {Preference::RefreshIntervalSeconds, "refreshIntervalSeconds"_L1, PreferenceType::Number},
    {Preference::InstallID, "installID"_L1, PreferenceType::Text},
    {Preference::PriceAlerts, "priceAlerts"_L1, PreferenceType::Data},
    {Preference::QuoteTickerScrollEnabled, "quoteTickerScrollEnabled"_L1, PreferenceType::Boolean},
    {Preference::QuoteTickerWidth, "quoteTickerWidth"_L1, PreferenceType::Number},
    {Preference::LastAutomaticUpdateCheckAt, "lastAutomaticUpdateCheckAt"_L1, PreferenceType::Date},
    {Preference::LastManualUpdateCheckAt, "lastManualUpdateCheckAt"_L1, PreferenceType::Date},
    {Preference::QuoteStripShown, "quoteStripShown"_L1, PreferenceType::Boolean},
    // One "<screen name>\t<x>\t<y>" entry per screen the strip was moved on.
    {Preference::QuoteStripPositions, "quoteStripPositions"_L1, PreferenceType::TextList},
}};

constexpr auto unreadablePriceAlertsGroup = "unreadablePriceAlerts"_L1;

bool isNumberType(int typeId)
{
    switch (typeId) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

void expectType([[maybe_unused]] Preference preference, [[maybe_unused]] PreferenceType type)
{
    Q_ASSERT(PreferenceSchema::entry(preference).type == type);
}
} // namespace

namespace PreferenceSchema {

const PreferenceEntry& entry(Preference preference)
{
    return schema.at(static_cast<size_t>(preference));
}

QString key(Preference preference)
{
    return QString(entry(preference).key);
}

double normalizedRefreshInterval(double stored)
{
    return stored > 0 ? stored : defaultRefreshIntervalSeconds;
}

double clampedQuoteTickerWidth(double width)
{
    if (std::isnan(width))
        return minimumQuoteTickerWidth;
    return std::clamp(std::round(width), minimumQuoteTickerWidth, maximumQuoteTickerWidth);
}

double normalizedQuoteTickerWidth(double stored)
{
    return stored > 0 ? clampedQuoteTickerWidth(stored) : defaultQuoteTickerWidth;
}

} // namespace PreferenceSchema

AppSettingsStore::AppSettingsStore(std::shared_ptr<PreferencesBackend> backend)
    : m_backend(std::move(backend))
{
    for (size_t i = 0; i < schema.size(); ++i)
        Q_ASSERT(static_cast<size_t>(schema[i].preference) == i);
}

QVariant AppSettingsStore::raw(Preference preference) const
{
    return m_backend->value(PreferenceSchema::key(preference));
}

// Stores without native types (INI files) hand back text for numbers, booleans and one-element
// lists; those are read as the type the schema gives.

QStringList AppSettingsStore::textList(Preference preference) const
{
    expectType(preference, PreferenceType::TextList);
    const QVariant value = raw(preference);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() == QMetaType::QString)
        return {value.toString()};
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList list;
        for (const QVariant& element : value.toList()) {
            if (element.typeId() != QMetaType::QString)
                return {};
            list.append(element.toString());
        }
        return list;
    }
    return {};
}

QString AppSettingsStore::text(Preference preference) const
{
    expectType(preference, PreferenceType::Text);
    const QVariant value = raw(preference);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

double AppSettingsStore::number(Preference preference) const
{
    expectType(preference, PreferenceType::Number);
    const QVariant value = raw(preference);
    double number = 0;
    if (isNumberType(value.typeId())) {
        number = value.toDouble();
    } else if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        number = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            number = 0;
    }
    return std::isfinite(number) ? number : 0;
}

bool AppSettingsStore::boolean(Preference preference) const
{
    expectType(preference, PreferenceType::Boolean);
    const QVariant value = raw(preference);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString)
        return value.toString() == u"true"_s;
    if (isNumberType(value.typeId()))
        return value.toDouble() != 0;
    return false;
}

void AppSettingsStore::setText(Preference preference, const QString& value)
{
    expectType(preference, PreferenceType::Text);
    m_backend->setValue(PreferenceSchema::key(preference), value);
}

void AppSettingsStore::setTextList(Preference preference, const QStringList& value)
{
    expectType(preference, PreferenceType::TextList);
    m_backend->setValue(PreferenceSchema::key(preference), value);
}

void AppSettingsStore::setNumber(Preference preference, double value)
{
    expectType(preference, PreferenceType::Number);
    m_backend->setValue(PreferenceSchema::key(preference), value);
}

void AppSettingsStore::setBoolean(Preference preference, bool value)
{
    expectType(preference, PreferenceType::Boolean);
    m_backend->setValue(PreferenceSchema::key(preference), value);
}

void AppSettingsStore::setSelectedInstrumentIDs(const QSet<QString>& identifiers)
{
    m_backend->setValue(PreferenceSchema::key(Preference::SelectedInstrumentIDs),
                        IdentifierOrder::sorted(identifiers));
}

QList<PriceAlert> AppSettingsStore::loadPriceAlerts()
{
    const QString key = PreferenceSchema::key(Preference::PriceAlerts);
    const QVariant value = m_backend->value(key);
    if (!value.isValid())
        return {};
    QString reason;
    if (value.typeId() == QMetaType::QByteArray) {
        try {
            return PriceAlertCodec::decode(value.toByteArray());
        } catch (const DecodingError& error) {
            reason = error.detail();
        }
    } else {
        reason = u"the stored value is not raw data"_s;
    }
    const QString asideKey = keepUnreadablePriceAlerts(value);
    qCWarning(lcSettings).noquote()
        << u"The stored price alerts could not be read (%1); they were kept under %2 and the application "
           u"starts without alerts."_s.arg(reason, asideKey);
    return {};
}

QString AppSettingsStore::keepUnreadablePriceAlerts(const QVariant& value)
{
    // Keep the user's bytes: the next write replaces "priceAlerts". A launch that cannot write the
    // list (no refresh succeeds) finds the same bytes again, and keeps them only once.
    const QString group(unreadablePriceAlertsGroup);
    QStringList kept = m_backend->childKeys(group);
    // A hand-edited file can hold a line with no key; its path would be the whole group, and trimming it
    // would throw away every copy, the new one too.
    kept.removeAll(QString());
    // The keys are times, so text order is age order.
    std::sort(kept.begin(), kept.end());
    for (const QString& key : std::as_const(kept)) {
        if (m_backend->value(group + u'/' + key) == value)
            return group + u'/' + key;
    }
    QString name = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmsszzz'Z'"_s);
    // A clock that stood still or went back must not make the new copy sort as the oldest.
    if (!kept.isEmpty() && name <= kept.last())
        name = kept.last() + u"-1"_s;
    m_backend->setValue(group + u'/' + name, value);
    kept.append(name);
    while (kept.size() > maxUnreadablePriceAlertCopies)
        m_backend->remove(group + u'/' + kept.takeFirst());
    m_backend->sync();
    return group + u'/' + name;
}

bool AppSettingsStore::setPriceAlerts(const QList<PriceAlert>& alerts)
{
    const std::optional<QByteArray> bytes = PriceAlertCodec::encode(alerts);
    if (!bytes) {
        qCWarning(lcSettings) << "Price alerts with a target that is not a finite number were not stored.";
        return false;
    }
    m_backend->setValue(PreferenceSchema::key(Preference::PriceAlerts), *bytes);
    return true;
}

std::optional<QDateTime> AppSettingsStore::date(Preference preference) const
{
    expectType(preference, PreferenceType::Date);
    const QVariant value = raw(preference);
    if (value.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    const QDateTime when = value.toDateTime();
    if (!when.isValid())
        return std::nullopt;
    return when;
}

void AppSettingsStore::setDate(Preference preference, const std::optional<QDateTime>& when)
{
    expectType(preference, PreferenceType::Date);
    if (when)
        m_backend->setValue(PreferenceSchema::key(preference), *when);
    else
        m_backend->remove(PreferenceSchema::key(preference));
    m_backend->sync();
}

std::optional<QDateTime> AppSettingsStore::lastAutomaticUpdateCheckAt() const
{
    return date(Preference::LastAutomaticUpdateCheckAt);
}

void AppSettingsStore::setLastAutomaticUpdateCheckAt(const std::optional<QDateTime>& when)
{
    setDate(Preference::LastAutomaticUpdateCheckAt, when);
}

std::optional<QDateTime> AppSettingsStore::lastManualUpdateCheckAt() const
{
    return date(Preference::LastManualUpdateCheckAt);
}

void AppSettingsStore::setLastManualUpdateCheckAt(const std::optional<QDateTime>& when)
{
    setDate(Preference::LastManualUpdateCheckAt, when);
}

void AppSettingsStore::sync()
{
    m_backend->sync();
}
