/*
 * Maps each preference to a schema row (key, storage type, whether persist() writes it, a default
 * and an optional normaliser) and reads and writes it through a shared PreferencesBackend. Reads
 * first coerce whatever the backend hands back to the row's type in read(), then the row's
 * normaliser brings it into usable form, and load() falls back to the row's default. persist()
 * compares each value's stored form with a per-key cache of what the key last held, so unchanged
 * values cost no write and no sync. Alert and position lists are stored as encoded bytes, and
 * bytes that fail to decode are copied aside under a timestamped group before the application
 * starts without them.
 */
#include "state/AppSettingsStore.h"

#include "marketdata/IdentifierOrder.h"
#include "marketdata/ServiceLimits.h"
#include "net/AppError.h"

#include <QLoggingCategory>
#include <QUuid>
#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quayline {

// Warnings about unreadable or unencodable stored lists are logged under this category.
Q_LOGGING_CATEGORY(lcSettings, "quayline.settings")

namespace {
// The default of rows that hold nothing until set: an invalid QVariant, so load() leaves the value
// absent and persist() skips it.
QVariant nothing()
{
    return {};
}

QVariant noText()
{
    return QString();
}

QVariant noList()
{
    return QStringList();
}

QVariant noAlerts()
{
    // The empty list is wrapped with fromValue so that PreferenceValues::priceAlerts() can extract
    // a QList<PriceAlert> from it.
    return QVariant::fromValue(QList<PriceAlert>());
}

QVariant off()
{
    return false;
}

QVariant defaultRefreshInterval()
{
    return PreferenceSchema::defaultRefreshIntervalSeconds;
}

QVariant defaultQuoteTickerWidth()
{
    return PreferenceSchema::defaultQuoteTickerWidth;
}

// A fresh one: only the service's answer makes it the stored one.
QVariant newInstallID()
{
    // This runs anew on every load that finds no usable id, so two loads before any persist() give
    // two different ids.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Within what the service accepts back in its header, in identifier order.
QVariant boundedSelection(const QVariant& value)
{
    // Turning the list into a set drops duplicates before the selection is bounded; sorting makes
    // the same set always store as the same list.
    const QStringList list = value.toStringList();
    return IdentifierOrder::sorted(ServiceLimits::boundedSelection(QSet<QString>(list.begin(), list.end())));
}

QVariant positiveInterval(const QVariant& value)
{
    // Zero, negative and NaN values fail the comparison and have no usable form, so load() holds
    // the default: a stored -5 gives 3600.
    const double seconds = value.toDouble();
    return seconds > 0 ? QVariant(seconds) : QVariant();
}

QVariant tickerWidth(const QVariant& value)
{
    // Values that are not positive, including NaN, give the default of 120; positive ones are
    // rounded and clamped, so 300 gives 260 and 79.6 gives 80.
    const double width = value.toDouble();
    return width > 0 ? QVariant(PreferenceSchema::clampedQuoteTickerWidth(width)) : QVariant();
}

// An id the service itself would refuse (or one that could inject a header) is replaced before any
// request carries it.
QVariant sendableInstallID(const QVariant& value)
{
    // A valid id is returned as the same QVariant, not converted to text.
    return ServiceLimits::isValidInstallID(value.toString()) ? value : QVariant();
}

QVariant green()
{
    return u"green"_s;
}

QVariant percent()
{
    return u"percent"_s;
}

QVariant defaultHeadlineCycleSeconds()
{
    return PreferenceSchema::defaultHeadlineCycleSeconds;
}

QVariant risingColourName(const QVariant& value)
{
    const QString name = value.toString();
    // The match is exact, so "Green" has no usable form and load() holds "green".
    return name == u"green"_s || name == u"red"_s ? QVariant(name) : QVariant();
}

QVariant changeDisplayName(const QVariant& value)
{
    const QString name = value.toString();
    return name == u"percent"_s || name == u"absolute"_s || name == u"both"_s ? QVariant(name) : QVariant();
}

QVariant headlineCycleSeconds(const QVariant& value)
{
    // Infinite values and NaN have no usable form and give the default of 5; finite ones are
    // rounded and clamped, so 2.4 gives 3 and 90 gives 60.
    const double seconds = value.toDouble();
    return std::isfinite(seconds) ? QVariant(PreferenceSchema::clampedHeadlineCycleSeconds(seconds))
                                  : QVariant();
}

QVariant validDate(const QVariant& value)
{
    // read() already passes only QDateTime values; this drops one that is itself invalid.
    return value.toDateTime().isValid() ? value : QVariant();
}

using T = PreferenceType;
// Rows must be in the order of the Preference enum, because entry() indexes by the enum's value;
// the constructor asserts this in debug builds. Each row lists preference, key, storage type,
// persisted, default and normaliser.
const std::array<PreferenceEntry, preferenceCount> schema{{
    {Preference::SelectedInstrumentIDs, "selectedInstrumentIDs"_L1, T::TextList, true, noList,
     boundedSelection},
    {Preference::HeadlineInstrumentID, "headlineInstrumentID"_L1, T::Text, true, noText, nullptr},
    {Preference::RefreshIntervalSeconds, "refreshIntervalSeconds"_L1, T::Number, true, defaultRefreshInterval,
     positiveInterval},
    {Preference::InstallID, "installID"_L1, T::Text, true, newInstallID, sendableInstallID},
    // Stored as the alert list's JSON bytes; held as the list (see AppSettingsStore::loadPriceAlerts).
    {Preference::PriceAlerts, "priceAlerts"_L1, T::Data, true, noAlerts, nullptr},
    {Preference::QuoteTickerScrollEnabled, "quoteTickerScrollEnabled"_L1, T::Boolean, true, off, nullptr},
    {Preference::QuoteTickerWidth, "quoteTickerWidth"_L1, T::Number, true, defaultQuoteTickerWidth,
     tickerWidth},
    {Preference::LastAutomaticUpdateCheckAt, "lastAutomaticUpdateCheckAt"_L1, T::Date, false, nothing,
     validDate},
    {Preference::LastManualUpdateCheckAt, "lastManualUpdateCheckAt"_L1, T::Date, false, nothing, validDate},
    // Nothing until the user chooses, so that the default can follow the desktop.
    {Preference::QuoteStripShown, "quoteStripShown"_L1, T::Boolean, true, nothing, nullptr},
    // One "<screen name>\t<x>\t<y>" entry per screen the strip was moved on.
    {Preference::QuoteStripPositions, "quoteStripPositions"_L1, T::TextList, false, noList, nullptr},
    // Whether the user was told once that the desktop shell's extension is installed but off.
    {Preference::ShellExtensionOffered, "shellExtensionOffered"_L1, T::Boolean, false, off, nullptr},
    // The position list's JSON bytes, written where it changes (see AppSettingsStore::loadPositions).
    {Preference::Positions, "positions"_L1, T::Data, false, nothing, nullptr},
    // How quotes read: "green" or "red" for a rise; "percent", "absolute" or "both" for a change.
    {Preference::RisingColour, "risingColour"_L1, T::Text, false, green, risingColourName},
    {Preference::ChangeDisplay, "changeDisplay"_L1, T::Text, false, percent, changeDisplayName},
    // The headline steps through the quotes while the ticker does not scroll.
    {Preference::HeadlineCycleEnabled, "headlineCycleEnabled"_L1, T::Boolean, false, off, nullptr},
    {Preference::HeadlineCycleSeconds, "headlineCycleSeconds"_L1, T::Number, false,
     defaultHeadlineCycleSeconds, headlineCycleSeconds},
    // The headline shows the positions' total instead of one quote.
    {Preference::HeadlineShowsPortfolio, "headlineShowsPortfolio"_L1, T::Boolean, false, off, nullptr},
}};

// Group names under which unreadable lists are copied aside, each copy keyed by the time it was
// kept.
constexpr auto unreadablePriceAlertsGroup = "unreadablePriceAlerts"_L1;
constexpr auto unreadablePositionsGroup = "unreadablePositions"_L1;

// Metatypes that read() converts directly to a number; numbers stored as text are parsed
// separately.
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

// The value itself where the row takes every value as it is.
QVariant usableForm(const PreferenceEntry& entry, const QVariant& value)
{
    // An invalid value is passed through without calling the normaliser, so normalisers only ever
    // see present values.
    return value.isValid() && entry.normalize ? entry.normalize(value) : value;
}

// Debug-only check that a typed accessor matches the row's type; release builds leave both
// parameters unused.
void expectType([[maybe_unused]] Preference preference, [[maybe_unused]] PreferenceType type)
{
    Q_ASSERT(PreferenceSchema::entry(preference).type == type);
}
} // namespace

namespace PreferenceSchema {

const PreferenceEntry& entry(Preference preference)
{
    // at() throws std::out_of_range for a value past the table rather than reading beyond it.
    return schema.at(static_cast<size_t>(preference));
}

QString key(Preference preference)
{
    return QString(entry(preference).key);
}

double normalizedRefreshInterval(double stored)
{
    // NaN fails the comparison as well and gives the default.
    return stored > 0 ? stored : defaultRefreshIntervalSeconds;
}

double clampedQuoteTickerWidth(double width)
{
    // NaN is mapped to the minimum before it can reach std::clamp; otherwise 123.5 rounds to 124
    // and 500 clamps to 260.
    if (std::isnan(width))
        return minimumQuoteTickerWidth;
    return std::clamp(std::round(width), minimumQuoteTickerWidth, maximumQuoteTickerWidth);
}

double clampedHeadlineCycleSeconds(double seconds)
{
    if (std::isnan(seconds))
        return defaultHeadlineCycleSeconds;
    // For example, 2.5 rounds to 3 and stays, while 61 clamps to 60.
    return std::clamp(std::round(seconds), minimumHeadlineCycleSeconds, maximumHeadlineCycleSeconds);
}

double normalizedQuoteTickerWidth(double stored)
{
    // A stored 0 gives 120; a stored 50 is clamped up to 80.
    return stored > 0 ? clampedQuoteTickerWidth(stored) : defaultQuoteTickerWidth;
}

} // namespace PreferenceSchema

const QVariant& PreferenceValues::operator[](Preference preference) const
{
    return m_values.at(static_cast<size_t>(preference));
}

QVariant& PreferenceValues::operator[](Preference preference)
{
    return m_values.at(static_cast<size_t>(preference));
}

AppSettingsStore::AppSettingsStore(std::shared_ptr<PreferencesBackend> backend)
    : m_backend(std::move(backend))
{
    // Checks that row i describes the preference whose enum value is i, which entry() and every
    // cache index rely on.
    for (size_t i = 0; i < schema.size(); ++i)
        Q_ASSERT(static_cast<size_t>(schema[i].preference) == i);
}

QVariant AppSettingsStore::raw(Preference preference) const
{
    return m_backend->value(PreferenceSchema::key(preference));
}

// Stores without native types (INI files) hand back text for numbers, booleans and one-element
// lists; those are read as the type the schema gives.
QVariant AppSettingsStore::read(Preference preference, PreferenceType type) const
{
    // Coercion follows the row's type, and anything it cannot read becomes invalid, never a
    // neutral value.
    expectType(preference, type);
    const QVariant value = raw(preference);
    const int typeId = value.typeId();
    switch (type) {
    case PreferenceType::TextList:
        if (typeId == QMetaType::QStringList)
            return value;
        // A single text, as an INI file hands back a one-element list, becomes a one-element list.
        if (typeId == QMetaType::QString)
            return QStringList{value.toString()};
        if (typeId == QMetaType::QVariantList) {
            QStringList list;
            for (const QVariant& element : value.toList()) {
                // One non-text element makes the whole list unreadable rather than partly read:
                // ["A", 3] gives an invalid QVariant.
                if (element.typeId() != QMetaType::QString)
                    return {};
                list.append(element.toString());
            }
            return list;
        }
        return {};
    case PreferenceType::Text:
        // Only text is taken, so a number stored under a text key reads as absent.
        return typeId == QMetaType::QString ? value : QVariant();
    case PreferenceType::Number: {
        bool ok = false;
        double number = 0;
        if (isNumberType(typeId)) {
            number = value.toDouble();
            ok = true;
        } else if (typeId == QMetaType::QString) {
            // Text is trimmed and parsed, so " 60 " gives 60 while "abc" leaves ok false and reads
            // as absent.
            number = value.toString().trimmed().toDouble(&ok);
        }
        // Infinite and NaN results are treated as unreadable.
        return ok && std::isfinite(number) ? QVariant(number) : QVariant();
    }
    case PreferenceType::Boolean:
        if (typeId == QMetaType::Bool)
            return value;
        if (typeId == QMetaType::QString)
            return value.toString() == u"true"_s;
        if (isNumberType(typeId))
            return value.toDouble() != 0;
        return {};
    case PreferenceType::Data:
        return typeId == QMetaType::QByteArray ? value : QVariant();
    case PreferenceType::Date:
        return typeId == QMetaType::QDateTime ? value : QVariant();
    }
    // Reached only for a type value outside the enum.
    return {};
}

void AppSettingsStore::write(Preference preference, const QVariant& value)
{
    m_backend->setValue(PreferenceSchema::key(preference), value);
    // Recording what was written makes the next persist() see the key as current and skip it.
    m_stored.at(static_cast<size_t>(preference)) = value;
}

PreferenceValues AppSettingsStore::load()
{
    PreferenceValues values;
    for (const PreferenceEntry& entry : schema) {
        QVariant value;
        if (entry.preference == Preference::PriceAlerts) {
            // The cache holds the raw bytes as read, while the held value is the decoded list;
            // loadPriceAlerts() always returns a list, so this row's default is never used.
            m_stored.at(static_cast<size_t>(entry.preference)) = read(entry.preference, entry.type);
            value = QVariant::fromValue(loadPriceAlerts());
        } else {
            const QVariant stored = read(entry.preference, entry.type);
            m_stored.at(static_cast<size_t>(entry.preference)) = stored;
            value = usableForm(entry, stored);
        }
        // An absent or unusable value takes the row's default; rows whose default is nothing stay
        // invalid.
        values[entry.preference] = value.isValid() ? value : entry.defaultValue();
    }
    return values;
}

bool AppSettingsStore::persist(const PreferenceValues& values)
{
    bool wrote = false;
    for (const PreferenceEntry& entry : schema) {
        const QVariant& value = values[entry.preference];
        // Rows not written by persist() and values holding nothing are skipped, so persist() never
        // removes a key.
        if (!entry.persisted || !value.isValid())
            continue;
        const auto row = static_cast<size_t>(entry.preference);
        // The stored form is recomputed only when the given value differs from the last one given
        // or none is cached; otherwise the cached form is reused.
        if (!m_lastGiven.at(row).isValid() || value != m_lastGiven.at(row)) {
            QVariant stored = value;
            if (entry.preference == Preference::PriceAlerts) {
                const std::optional<QByteArray> bytes = encodedPriceAlerts(value.value<QList<PriceAlert>>());
                // On an encoding failure the cache is cleared so the next call tries again, and
                // the key keeps its old bytes.
                if (!bytes) {
                    m_lastGiven.at(row) = QVariant();
                    continue;
                }
                stored = *bytes;
            } else if (QVariant usable = usableForm(entry, value); usable.isValid()) {
                stored = std::move(usable);
            }
            m_lastGiven.at(row) = value;
            m_lastGivenStored.at(row) = std::move(stored);
        }
        const QVariant& stored = m_lastGivenStored.at(row);
        // A value equal to what the key last held (just loaded or just written) is not written
        // again, so a refresh that changes nothing neither writes nor syncs.
        if (stored == m_stored.at(row))
            continue;
        write(entry.preference, stored);
        wrote = true;
    }
    // All writes of one call share a single sync.
    if (wrote)
        m_backend->sync();
    return wrote;
}

QStringList AppSettingsStore::textList(Preference preference) const
{
    // The neutral value follows from converting an invalid QVariant: an empty list here, an empty
    // text, 0 or false below.
    return read(preference, PreferenceType::TextList).toStringList();
}

QVariant AppSettingsStore::usable(Preference preference) const
{
    const PreferenceEntry& row = PreferenceSchema::entry(preference);
    const QVariant value = usableForm(row, read(preference, row.type));
    // This matches load() for every row except the alert list, whose bytes read() returns but are
    // not decoded here.
    return value.isValid() ? value : row.defaultValue();
}

QString AppSettingsStore::text(Preference preference) const
{
    return read(preference, PreferenceType::Text).toString();
}

double AppSettingsStore::number(Preference preference) const
{
    return read(preference, PreferenceType::Number).toDouble();
}

bool AppSettingsStore::boolean(Preference preference) const
{
    return read(preference, PreferenceType::Boolean).toBool();
}

void AppSettingsStore::setText(Preference preference, const QString& value)
{
    expectType(preference, PreferenceType::Text);
    // Unlike persist(), the typed setters store the value without normalising it.
    write(preference, value);
}

void AppSettingsStore::setTextList(Preference preference, const QStringList& value)
{
    expectType(preference, PreferenceType::TextList);
    write(preference, value);
}

void AppSettingsStore::setNumber(Preference preference, double value)
{
    expectType(preference, PreferenceType::Number);
    write(preference, value);
}

void AppSettingsStore::setBoolean(Preference preference, bool value)
{
    expectType(preference, PreferenceType::Boolean);
    write(preference, value);
}

void AppSettingsStore::setSelectedInstrumentIDs(const QSet<QString>& identifiers)
{
    write(Preference::SelectedInstrumentIDs, IdentifierOrder::sorted(identifiers));
}

QList<PriceAlert> AppSettingsStore::loadPriceAlerts()
{
    const QString key = PreferenceSchema::key(Preference::PriceAlerts);
    // The backend is read directly rather than through read(), so that a value of the wrong type
    // is still available to be copied aside.
    const QVariant value = m_backend->value(key);
    // An absent key means no alerts, with no warning and no copy.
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
    // The copy must exist before returning empty, because the next persist() stores the empty
    // list's bytes over the unreadable ones.
    const QString asideKey = keepUnreadablePriceAlerts(value);
    qCWarning(lcSettings).noquote()
        << u"The stored price alerts could not be read (%1); they were kept under %2 and the application "
           u"starts without alerts."_s.arg(reason, asideKey);
    return {};
}

QString AppSettingsStore::keepUnreadablePriceAlerts(const QVariant& value)
{
    return keepUnreadable(QString(unreadablePriceAlertsGroup), value);
}

QList<Position> AppSettingsStore::loadPositions()
{
    // Handled as in loadPriceAlerts(), with its own group for the copies.
    const QVariant value = m_backend->value(PreferenceSchema::key(Preference::Positions));
    if (!value.isValid())
        return {};
    QString reason;
    if (value.typeId() == QMetaType::QByteArray) {
        try {
            return PositionCodec::decode(value.toByteArray());
        } catch (const DecodingError& error) {
            reason = error.detail();
        }
    } else {
        reason = u"the stored value is not raw data"_s;
    }
    const QString asideKey = keepUnreadable(QString(unreadablePositionsGroup), value);
    qCWarning(lcSettings).noquote()
        << u"The stored positions could not be read (%1); they were kept under %2 and the application "
           u"starts without positions."_s.arg(reason, asideKey);
    return {};
}

bool AppSettingsStore::setPositions(const QList<Position>& positions)
{
    const std::optional<QByteArray> bytes = PositionCodec::encode(positions);
    // On an encoding failure nothing is written and the previously stored bytes stay.
    if (!bytes) {
        qCWarning(lcSettings) << "Positions with a number that is not finite were not stored.";
        return false;
    }
    write(Preference::Positions, *bytes);
    return true;
}

QString AppSettingsStore::keepUnreadable(const QString& group, const QVariant& value)
{
    // Keep the user's bytes: the next write replaces the value. A launch that cannot write it finds
    // the same bytes again, and keeps them only once.
    QStringList kept = m_backend->childKeys(group);
    // A hand-edited file can hold a line with no key; its path would be the whole group, and trimming it
    // would throw away every copy, the new one too.
    kept.removeAll(QString());
    // The keys are times, so text order is age order.
    std::sort(kept.begin(), kept.end());
    // When these exact bytes are already kept under some key, that key is returned and nothing is
    // written, so repeated failing launches do not pile up copies.
    for (const QString& key : std::as_const(kept)) {
        if (m_backend->value(group + u'/' + key) == value)
            return group + u'/' + key;
    }
    // The fixed-width fields, most significant first, make later times sort later as text.
    QString name = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmsszzz'Z'"_s);
    // A clock that stood still or went back must not make the new copy sort as the oldest.
    if (!kept.isEmpty() && name <= kept.last())
        name = kept.last() + u"-1"_s;
    m_backend->setValue(group + u'/' + name, value);
    kept.append(name);
    // kept is sorted oldest first, so taking from the front removes the oldest copies until at
    // most five remain, the new one included.
    while (kept.size() > maxUnreadablePriceAlertCopies)
        m_backend->remove(group + u'/' + kept.takeFirst());
    // The copy reaches permanent storage before any later write replaces the original key.
    m_backend->sync();
    return group + u'/' + name;
}

std::optional<QByteArray> AppSettingsStore::encodedPriceAlerts(const QList<PriceAlert>& alerts)
{
    std::optional<QByteArray> bytes = PriceAlertCodec::encode(alerts);
    if (!bytes)
        qCWarning(lcSettings) << "Price alerts with a target that is not a finite number were not stored.";
    return bytes;
}

bool AppSettingsStore::setPriceAlerts(const QList<PriceAlert>& alerts)
{
    const std::optional<QByteArray> bytes = encodedPriceAlerts(alerts);
    if (!bytes)
        return false;
    write(Preference::PriceAlerts, *bytes);
    return true;
}

std::optional<QDateTime> AppSettingsStore::date(Preference preference) const
{
    // read() passes only QDateTime values, and validDate then drops an invalid one.
    const QVariant usable =
        usableForm(PreferenceSchema::entry(preference), read(preference, PreferenceType::Date));
    if (!usable.isValid())
        return std::nullopt;
    return usable.toDateTime();
}

void AppSettingsStore::setDate(Preference preference, const std::optional<QDateTime>& when)
{
    expectType(preference, PreferenceType::Date);
    if (when) {
        write(preference, *when);
    } else {
        // Clearing the date removes the key and empties its cache entry to match.
        m_backend->remove(PreferenceSchema::key(preference));
        m_stored.at(static_cast<size_t>(preference)) = QVariant();
    }
    // Unlike the other setters, a date is synced at once.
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

} // namespace quayline
