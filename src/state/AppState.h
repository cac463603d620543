#pragma once

#include "format/MenuBarText.h"
#include "platform/AppIdentity.h"
#include "platform/Clock.h"
#include "platform/Environment.h"
#include "platform/Notifier.h"
#include "platform/PreferencesBackend.h"
#include "service/HttpSession.h"
#include "service/Instrument.h"
#include "service/QuoteSnapshot.h"
#include "state/AppSettingsStore.h"
#include "state/PriceAlert.h"
#include "update/UpdateCheckSource.h"
#include "update/UpdateInstallSetup.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class MarketDataProvider;
class UpdateChecker;
class UpdateInstaller;
class WakeableSleep;
struct UpdateResponse;

// Everything AppState needs from the outside world, so tests can hand in their own.
struct AppStateDependencies {
    std::shared_ptr<PreferencesBackend> preferences;
    AppIdentity identity;
    EnvironmentSource environment = systemEnvironment();
    Clock clock = systemClock();
    std::shared_ptr<Notifier> notifier;
    HttpTimeouts providerTimeouts{std::chrono::seconds(10), std::chrono::seconds(15)};
    HttpTimeouts updateCheckTimeouts{std::chrono::seconds(10), std::chrono::seconds(15)};
    HttpTimeouts updateInstallTimeouts{std::chrono::seconds(20), std::chrono::seconds(120)};
    // Tools, pinned keys, folders, and the start of the install script and the quit that follow a
    // verified update.
    UpdateInstallSetup updateInstall = UpdateInstallSetup::production();
    // Shortest and longest wait between two refreshes of the loop, whatever interval the service asks.
    std::chrono::milliseconds minimumRefreshSleep{60000};
    std::chrono::milliseconds maximumRefreshSleep{std::chrono::hours(24)};

    // The user's preferences, this build's identity, the process environment, the system clock and
    // the platform's notifications. Defined by the application (app/), the one place that knows the
    // concrete platform classes.
    static AppStateDependencies production();
};

// The one object that holds the application's live data. It lives on the GUI thread; every setter
// announces its change with the field's own signal and with changed() (except the scroll offset,
// which changes 30 times a second and only has its own signal). A refresh announces its outcome as
// one change: the signals follow once every field holds its new value, changed() once.
class AppState : public QObject {
    Q_OBJECT
public:
    static constexpr char unavailableMessage[] =
        QT_TRANSLATE_NOOP("AppState", "Some quotes are currently unavailable from Quayline.");
    static constexpr double manualUpdateCooldownSeconds = 3600;
    static constexpr double automaticUpdateIntervalSeconds = 86400;

    explicit AppState(AppStateDependencies dependencies, QObject* parent = nullptr);
    ~AppState() override;

    // Creates the state and starts start() without waiting for it.
    static std::unique_ptr<AppState> bootstrap(AppStateDependencies dependencies);

    // --- Published fields ---------------------------------------------------------------------
    const QList<Instrument>& instruments() const { return m_instruments; }
    const QList<QuoteSnapshot>& quotes() const { return m_quotes; }
    const MenuBarSummary& summary() const { return m_summary; }
    const QSet<QString>& selectedInstrumentIDs() const { return m_selectedInstrumentIDs; }
    const QString& headlineInstrumentID() const { return m_headlineInstrumentID; }
    bool isRefreshing() const { return m_isRefreshing; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    double refreshIntervalSeconds() const { return m_refreshIntervalSeconds; }
    const QSet<QString>& unavailableInstrumentIDs() const { return m_unavailableInstrumentIDs; }
    const QString& installID() const { return m_installID; }
    bool isCheckingForUpdates() const { return m_isCheckingForUpdates; }
    bool isInstallingUpdate() const { return m_isInstallingUpdate; }
    const std::optional<QString>& updateMessage() const { return m_updateMessage; }
    const std::optional<QUrl>& updateDownloadURL() const { return m_updateDownloadURL; }
    const QList<PriceAlert>& priceAlerts() const { return m_priceAlerts; }
    bool quoteTickerScrollEnabled() const { return m_quoteTickerScrollEnabled; }
    double quoteTickerWidth() const { return m_quoteTickerWidth; }
    double quoteTickerScrollOffset() const { return m_quoteTickerScrollOffset; }
    // Whether the quote strip shows on the desktop: the user's choice, else the default.
    bool quoteStripShown() const { return m_quoteStripShown.value_or(m_quoteStripShownByDefault); }
    const QList<Instrument>& symbolSearchResults() const { return m_symbolSearchResults; }
    bool isSearchingSymbols() const { return m_isSearchingSymbols; }
    const QString& lastSymbolSearchQuery() const { return m_lastSymbolSearchQuery; }
    // Why the last search failed; absent once a search is answered or a new one starts.
    const std::optional<QString>& symbolSearchError() const { return m_symbolSearchError; }
    // Whether the last answered search matched no symbol at all (not just none outside the feed).
    bool lastSymbolSearchMatchedNothing() const { return m_lastSymbolSearchMatchedNothing; }
    // Why the alert form's last entry was refused; cleared by the next alert added.
    const std::optional<QString>& priceAlertFormError() const { return m_priceAlertFormError; }

    // --- Start-up and refresh cycle -----------------------------------------------------------
    // Awaits the daily update check, then launches the ticker loop and the refresh loop (once each).
    QCoro::Task<> start();
    // One refresh: fetch with the current selection and apply the answer, or show the error.
    QCoro::Task<> refresh();
    // Applies a fetched answer, as refresh() does once the answer is current: selection, instruments,
    // headline, interval, install id, quotes, unavailable set, alerts, preferences and summary, all
    // announced as one change.
    void applyPayload(const struct AppPayload& payload);
    // Writes every persistent field to the preferences.
    void persist();
    // The base URL of the market-data service, read afresh from the environment. Throws
    // MarketDataError for an override that names no scheme.
    QUrl serverBaseURL() const;
    // Ends both loops; the refresh loop runs one last refresh first.
    void cancelTasks();
    qint64 refreshRevision() const { return m_refreshRevision; }

    // --- Derived values -------------------------------------------------------------------------
    // Selected instruments, in the order of instruments().
    QList<Instrument> headlineOptions() const;
    // Selected instruments that are unavailable or have no quote, in the order of instruments().
    QList<Instrument> unavailableInstruments() const;
    QList<MenuBarTickerSegment> menuBarTickerSegments() const;
    QString menuBarTickerText() const;
    bool isQuoteTickerScrollActive() const;

    // --- Headline and ticker --------------------------------------------------------------------
    void rebuildSummary();
    // The user picked the headline (dropdown row or settings picker): set, persist, rebuild.
    void chooseHeadline(const QString& instrumentID);
    void setQuoteTickerScrollEnabled(bool enabled);
    // The user changed the ticker width: rounded, clamped to 80...260, persisted.
    void setQuoteTickerWidth(double width);
    // The user turned the quote strip on or off: set and persisted.
    void setQuoteStripShown(bool shown);
    // What quoteStripShown() is while the user has not chosen; not persisted.
    void setQuoteStripShownByDefault(bool shown);
    // One scroll step of the ticker.
    void advanceQuoteTicker();
    // The offset wraps at this length; the label sets it to a whole number of strip cycles so that
    // wrapping never moves the drawn strip.
    void setQuoteTickerWrapLength(double length);
    double quoteTickerWrapLength() const { return m_quoteTickerWrapLength; }
    // Whether anything draws the moving ticker. While nothing does, the ticker loop wakes once a
    // second instead of stepping 30 times a second.
    void setQuoteTickerDrawn(bool drawn);
    bool isQuoteTickerDrawn() const { return m_quoteTickerDrawn; }

    // --- Selection and search -------------------------------------------------------------------
    static constexpr char selectionFullMessage[] = "No more instruments can be added; remove one first.";
    static constexpr char instrumentNotAddableMessage[] = "This instrument cannot be added.";
    // Taken by value: callers pass elements of lists that this call replaces (the search results).
    void addInstrument(Instrument instrument);
    void removeInstrument(const QString& instrumentID);
    QCoro::Task<> searchSymbols(QString query);
    // Whether a query is long enough to be sent: at least two user-perceived characters once white
    // space and line breaks are trimmed from both ends.
    static bool isSearchableQuery(const QString& query);

    // --- Price alerts ---------------------------------------------------------------------------
    static constexpr char invalidAlertPriceMessage[] =
        QT_TRANSLATE_NOOP("AppState", "Enter a valid alert price.");
    static constexpr char alertInstrumentMissingMessage[] =
        QT_TRANSLATE_NOOP("AppState", "Choose an instrument for the alert.");
    void addPriceAlert(const QString& instrumentID, PriceAlertDirection direction,
                       const QString& targetPriceText);
    void removePriceAlert(const PriceAlert& alert);
    std::optional<Instrument> instrument(const PriceAlert& alert) const;

    // --- Updates --------------------------------------------------------------------------------
    // Called once by start(): checks when the last automatic check is a day old (or there was none),
    // storing the time first so that a failed check also counts.
    QCoro::Task<> checkForUpdatesAutomaticallyIfNeeded();
    // The "Check for Update" button: checks unless inside the one-hour cooldown, which then shows
    // when to try again.
    QCoro::Task<> checkForUpdatesManually();
    bool canCheckForUpdatesManually() const;
    std::optional<QDateTime> manualUpdateCheckAvailableAt() const;
    // "1.4.2 (37)"; "Dev (local)" in a developer build.
    QString versionDisplay() const;
    // Whether the system's package manager installs this copy's updates (see AppIdentity).
    bool updatesComeFromSystemPackages() const { return m_dependencies.identity.isManagedBySystemPackages; }
    // The version and build sent to the update endpoint: "0" and 0 when the build does not say.
    QString currentVersion() const;
    qint64 currentBuild() const;
    // The update last found newer, if any.
    const UpdateResponse* pendingUpdate() const { return m_pendingUpdate.get(); }
    // A time of day in the user's short time format, as the update texts show it.
    static QString updateTimeText(const QDateTime& when);

private:
    QCoro::Task<> checkForUpdates(UpdateCheckSource source);
    // True when the install script has been started and the application is quitting.
    QCoro::Task<bool> installUpdate(UpdateResponse update, UpdateCheckSource source);
    bool canInstallUpdatesInPlace() const;

public:
    AppSettingsStore& store() { return *m_store; }
    const AppStateDependencies& dependencies() const { return m_dependencies; }

Q_SIGNALS:
    void instrumentsChanged();
    void quotesChanged();
    void summaryChanged();
    void selectedInstrumentIDsChanged();
    void headlineInstrumentIDChanged();
    void isRefreshingChanged();
    void lastErrorChanged();
    void refreshIntervalSecondsChanged();
    void unavailableInstrumentIDsChanged();
    void installIDChanged();
    void isCheckingForUpdatesChanged();
    void isInstallingUpdateChanged();
    void updateMessageChanged();
    void updateDownloadURLChanged();
    void priceAlertsChanged();
    void quoteTickerScrollEnabledChanged();
    void quoteTickerWidthChanged();
    void quoteTickerScrollOffsetChanged();
    void quoteStripShownChanged();
    void symbolSearchResultsChanged();
    void isSearchingSymbolsChanged();
    void lastSymbolSearchQueryChanged();
    void symbolSearchErrorChanged();
    void priceAlertFormErrorChanged();
    // Any published field but the scroll offset changed.
    void changed();

private:
    template <typename T> void assign(T& field, const T& value, void (AppState::*signal)());

    void setInstruments(const QList<Instrument>& value);
    void setQuotes(const QList<QuoteSnapshot>& value);
    void setSelectedInstrumentIDs(const QSet<QString>& value);
    void setHeadlineInstrumentID(const QString& value);
    void setIsRefreshing(bool value);
    void setLastError(const std::optional<QString>& value);
    void setRefreshIntervalSeconds(double value);
    void setUnavailableInstrumentIDs(const QSet<QString>& value);
    void setInstallID(const QString& value);
    void setIsCheckingForUpdates(bool value);
    void setIsInstallingUpdate(bool value);
    void setUpdateMessage(const std::optional<QString>& value);
    void setUpdateDownloadURL(const std::optional<QUrl>& value);
    void setPriceAlerts(const QList<PriceAlert>& value);
    void setQuoteTickerScrollOffset(double value);
    void setSymbolSearchResults(const QList<Instrument>& value);
    void setIsSearchingSymbols(bool value);
    void setLastSymbolSearchQuery(const QString& value);

    // While one lives, setters record their signals instead of emitting them; the last one to end
    // emits each recorded signal once, then changed() once.
    class ChangeBatch {
    public:
        explicit ChangeBatch(AppState& state);
        ~ChangeBatch();
        ChangeBatch(const ChangeBatch&) = delete;
        ChangeBatch& operator=(const ChangeBatch&) = delete;

    private:
        AppState& m_state;
    };

    QCoro::Task<> runRefreshLoop();
    QCoro::Task<> runTickerLoop();
    void evaluatePriceAlerts(const QHash<QString, double>& previousPrices);
    void sendPriceAlertNotification(const PriceAlert& alert, const QuoteSnapshot& quote);
    // Starts a refresh that nobody waits for.
    void startRefresh();

    // Weak handles that tell a resumed coroutine whether this object still exists. Reset first
    // thing in the destructor, before the waits are ended.
    std::weak_ptr<void> lifetime() const { return m_lifetime; }

    AppStateDependencies m_dependencies;

    QList<Instrument> m_instruments;
    QList<QuoteSnapshot> m_quotes;
    MenuBarSummary m_summary = MenuBarSummary::placeholder();
    QSet<QString> m_selectedInstrumentIDs;
    QString m_headlineInstrumentID;
    bool m_isRefreshing = false;
    std::optional<QString> m_lastError;
    double m_refreshIntervalSeconds = PreferenceSchema::defaultRefreshIntervalSeconds;
    QSet<QString> m_unavailableInstrumentIDs;
    QString m_installID;
    bool m_isCheckingForUpdates = false;
    bool m_isInstallingUpdate = false;
    std::optional<QString> m_updateMessage;
    std::optional<QUrl> m_updateDownloadURL;
    QList<PriceAlert> m_priceAlerts;
    bool m_quoteTickerScrollEnabled = false;
    double m_quoteTickerWidth = PreferenceSchema::defaultQuoteTickerWidth;
    double m_quoteTickerScrollOffset = 0;
    std::optional<bool> m_quoteStripShown;
    bool m_quoteStripShownByDefault = false;
    QList<Instrument> m_symbolSearchResults;
    bool m_isSearchingSymbols = false;
    QString m_lastSymbolSearchQuery;
    std::optional<QString> m_symbolSearchError;
    bool m_lastSymbolSearchMatchedNothing = false;
    std::optional<QString> m_priceAlertFormError;

    std::unique_ptr<AppSettingsStore> m_store;
    std::unique_ptr<MarketDataProvider> m_provider;
    std::unique_ptr<UpdateChecker> m_updateChecker;
    std::unique_ptr<UpdateInstaller> m_updateInstaller;
    std::shared_ptr<Notifier> m_notificationCenter;
    std::unique_ptr<UpdateResponse> m_pendingUpdate;
    bool m_refreshTaskStarted = false;
    bool m_tickerTaskStarted = false;
    bool m_tasksCancelled = false;
    WakeableSleep* m_refreshSleep = nullptr;
    WakeableSleep* m_tickerSleep = nullptr;
    std::optional<QDateTime> m_lastTickerAdvanceAt;
    double m_quoteTickerWrapLength = 10000;
    bool m_quoteTickerDrawn = true;
    qint64 m_refreshRevision = 0;
    int m_refreshesInFlight = 0;
    int m_changeBatchDepth = 0;
    std::vector<void (AppState::*)()> m_pendingSignals;
    // Set once the install script has started and the application quits for it: no refresh, search
    // or update check starts any more.
    bool m_isQuittingForInstall = false;
    // Only the answer of the search started last is applied.
    qint64 m_symbolSearchGeneration = 0;
    int m_symbolSearchesInFlight = 0;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
