#pragma once

#include "platform/PreferencesBackend.h"
#include "state/PriceAlert.h"

#include <QDateTime>
#include <QLatin1StringView>
#include <QSet>
#include <QStringList>
#include <memory>
#include <optional>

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
};

enum class PreferenceType { TextList, Text, Number, Boolean, Data, Date };

// The schema: one entry per preference with its key and storage type. Load and save code reach
// keys only through it.
struct PreferenceEntry {
    Preference preference;
    QLatin1StringView key;
    PreferenceType type;
};

namespace PreferenceSchema {
const PreferenceEntry& entry(Preference preference);
QString key(Preference preference);

// Defaults and normalisations of the stored values.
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
} // namespace PreferenceSchema

// Typed access to the preferences. Plain reads return the neutral value (empty, 0, false) for an
// absent value or one of another type; the callers apply the defaults.
class AppSettingsStore {
public:
    explicit AppSettingsStore(std::shared_ptr<PreferencesBackend> backend);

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

    std::optional<QDateTime> lastAutomaticUpdateCheckAt() const;
    void setLastAutomaticUpdateCheckAt(const std::optional<QDateTime>& when);
    std::optional<QDateTime> lastManualUpdateCheckAt() const;
    void setLastManualUpdateCheckAt(const std::optional<QDateTime>& when);

    // Writes pending changes to permanent storage.
    void sync();

    PreferencesBackend& backend() { return *m_backend; }

private:
    QVariant raw(Preference preference) const;
    // Copies an unreadable alert list aside; the key it is kept under.
    QString keepUnreadablePriceAlerts(const QVariant& value);
    std::optional<QDateTime> date(Preference preference) const;
    void setDate(Preference preference, const std::optional<QDateTime>& when);

    std::shared_ptr<PreferencesBackend> m_backend;
};
