#pragma once

#include "platform/PreferencesBackend.h"
#include "state/Position.h"
#include "state/PriceAlert.h"

#include <QDateTime>
#include <QLatin1StringView>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <array>
#include <memory>
#include <optional>

namespace quayline {

// Every preference this application stores.
enum class Preference {
    SelectedInstrumentIDs,
    HeadlineInstrumentID,
    RefreshIntervalSeconds,
    InstallID,
    PriceAlerts,
    QuoteTickerScrollEnabled,
    QuoteTickerWidth,
    LastAutomaticUpdateCheckAt,
    LastManualUpdateCheckAt,
    QuoteStripShown,
    QuoteStripPositions,
    ShellExtensionOffered,
    Positions,
    RisingColour,
    ChangeDisplay,
    HeadlineCycleEnabled,
    HeadlineCycleSeconds,
    HeadlineShowsPortfolio,
};

enum class PreferenceType { TextList, Text, Number, Boolean, Data, Date };

inline constexpr size_t preferenceCount = 18;

// The schema: one entry per preference with its key, its storage type, what the application holds
// when nothing usable is stored, and how a value is brought into its usable form. Load and save code
// reach keys, defaults and normalisations only through it.
struct PreferenceEntry {
    Preference preference;
    QLatin1StringView key;
    PreferenceType type;
    // Written back by AppSettingsStore::persist() (the update times and the strip's positions are
    // written where they change).
    bool persisted;
    // What is held while nothing usable is stored. An invalid QVariant holds nothing: the key stays
    // absent until the application sets a value.
    QVariant (*defaultValue)();
    // The usable form of a value of `type`, or an invalid QVariant when it has none; null when every
    // value is usable as it is. A value read that has no usable form gives the default; a value
    // written that has none is stored as it is (the next launch reads the default).
    QVariant (*normalize)(const QVariant& value);
};

namespace PreferenceSchema {
const PreferenceEntry& entry(Preference preference);
QString key(Preference preference);

// Defaults and normalisations of the stored values; the schema's rows use them.
inline constexpr double defaultRefreshIntervalSeconds = 3600;
inline constexpr double defaultQuoteTickerWidth = 120;
inline constexpr double minimumQuoteTickerWidth = 80;
inline constexpr double maximumQuoteTickerWidth = 260;
// A stored interval of 0 or less (or none) means the default.
double normalizedRefreshInterval(double stored);
// Rounded half away from zero, clamped to 80...260; 0, negative or none means the default.
double normalizedQuoteTickerWidth(double stored);
// Rounded half away from zero and clamped to 80...260: what the ticker width is set to and stored as.
double clampedQuoteTickerWidth(double width);
inline constexpr double defaultHeadlineCycleSeconds = 5;
inline constexpr double minimumHeadlineCycleSeconds = 3;
inline constexpr double maximumHeadlineCycleSeconds = 60;
// Rounded to whole seconds and clamped to 3...60; not a number gives the default.
double clampedHeadlineCycleSeconds(double seconds);
} // namespace PreferenceSchema

// One value per preference, as the application holds it: a QStringList, QString, double, bool or
// QDateTime by the row's type, and the alert list as a QList<PriceAlert>. An invalid QVariant is
// "nothing".
class PreferenceValues {
public:
    const QVariant& operator[](Preference preference) const;
    QVariant& operator[](Preference preference);
    bool has(Preference preference) const { return (*this)[preference].isValid(); }

    QStringList textList(Preference preference) const { return (*this)[preference].toStringList(); }
    QString text(Preference preference) const { return (*this)[preference].toString(); }
    double number(Preference preference) const { return (*this)[preference].toDouble(); }
    bool boolean(Preference preference) const { return (*this)[preference].toBool(); }
    QList<PriceAlert> priceAlerts() const
    {
        return (*this)[Preference::PriceAlerts].value<QList<PriceAlert>>();
    }

private:
    std::array<QVariant, preferenceCount> m_values;
};

// Typed access to the preferences. Plain reads return the neutral value (empty, 0, false) for an
// absent value or one of another type; load() applies the schema's defaults and normalisations.
class AppSettingsStore {
public:
    explicit AppSettingsStore(std::shared_ptr<PreferencesBackend> backend);

    // Every preference, normalised, or its default. The alert list is read as loadPriceAlerts() does.
    PreferenceValues load();
    // Writes the persisted preferences whose stored form differs from what the store last read or
    // wrote, then syncs; writes and syncs nothing when none does. A preference holding nothing is
    // left as stored, and keys are never removed. Returns whether anything was written.
    bool persist(const PreferenceValues& values);

    // The stored value of `preference` in its usable form, or the schema's default: what load() gives
    // for it, without reading anything else.
    QVariant usable(Preference preference) const;

    QStringList textList(Preference preference) const;
    QString text(Preference preference) const;
    double number(Preference preference) const;
    bool boolean(Preference preference) const;

    void setText(Preference preference, const QString& value);
    void setTextList(Preference preference, const QStringList& value);
    void setNumber(Preference preference, double value);
    void setBoolean(Preference preference, bool value);

    // Stored as a list sorted in identifier order.
    void setSelectedInstrumentIDs(const QSet<QString>& identifiers);

    // The stored alert list; empty when there is none or it cannot be read. An unreadable value is
    // first copied aside under "unreadablePriceAlerts/<time>" so that the user's data survives the
    // next write, and a warning is logged once. Bytes already kept there are not copied again, and
    // only the newest few distinct copies are kept.
    QList<PriceAlert> loadPriceAlerts();
    static constexpr qsizetype maxUnreadablePriceAlertCopies = 5;
    // Returns false, and keeps the stored list, when the list cannot be encoded.
    bool setPriceAlerts(const QList<PriceAlert>& alerts);

    // The stored positions; empty when there are none or they cannot be read, in which case the value
    // is first copied aside under "unreadablePositions/<time>" as unreadable alerts are.
    QList<Position> loadPositions();
    // Returns false, and keeps the stored list, when the list cannot be encoded.
    bool setPositions(const QList<Position>& positions);

    std::optional<QDateTime> lastAutomaticUpdateCheckAt() const;
    void setLastAutomaticUpdateCheckAt(const std::optional<QDateTime>& when);
    std::optional<QDateTime> lastManualUpdateCheckAt() const;
    void setLastManualUpdateCheckAt(const std::optional<QDateTime>& when);

    // Writes pending changes to permanent storage.
    void sync();

    PreferencesBackend& backend() { return *m_backend; }

private:
    QVariant raw(Preference preference) const;
    // The stored value as the row's type, or an invalid QVariant when it is absent or cannot be read
    // as that type.
    QVariant read(Preference preference, PreferenceType type) const;
    // Stores `value` (already in stored form) and remembers it as what the key holds.
    void write(Preference preference, const QVariant& value);
    // Copies an unreadable alert list aside; the key it is kept under.
    QString keepUnreadablePriceAlerts(const QVariant& value);
    // Copies an unreadable value into `group` (at most the newest few distinct copies); the key it is
    // kept under.
    QString keepUnreadable(const QString& group, const QVariant& value);
    // The stored form of an alert list; absent, with a warning, when it cannot be encoded.
    static std::optional<QByteArray> encodedPriceAlerts(const QList<PriceAlert>& alerts);
    std::optional<QDateTime> date(Preference preference) const;
    void setDate(Preference preference, const std::optional<QDateTime>& when);

    std::shared_ptr<PreferencesBackend> m_backend;
    // What each key held when last read or written through this store, as its row's type; what
    // persist() compares against.
    std::array<QVariant, preferenceCount> m_stored;
    // The value persist() was last given for each key and its stored form, so that a value handed in
    // again unchanged (most refreshes) is neither normalised nor encoded again.
    std::array<QVariant, preferenceCount> m_lastGiven;
    std::array<QVariant, preferenceCount> m_lastGivenStored;
};

} // namespace quayline
