#pragma once

#include "format/QuoteText.h"
#include "marketdata/Instrument.h"
#include "marketdata/QuoteSnapshot.h"
#include "net/HttpSession.h"
#include "platform/AppIdentity.h"
#include "platform/Clock.h"
#include "platform/Environment.h"
#include "platform/Notifier.h"
#include "platform/PreferencesBackend.h"
#include "state/AppSettingsStore.h"
#include "state/PositionBook.h"
#include "state/PriceAlert.h"
#include "state/PriceAlertMonitor.h"
#include "state/QuoteDisplayStyle.h"
#include "state/SymbolSearch.h"
#include "update/UpdateController.h"
#include "update/UpdateInstallSetup.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quayline {

class MarketDataProvider;
class PauseTimer;
class WakeableSleep;

// Everything AppState needs from the outside world, so tests can hand in their own.
struct AppStateDependencies {
    std::shared_ptr<PreferencesBackend> preferences;
    AppIdentity identity;
    EnvironmentSource environment = systemEnvironment();
    Clock clock = systemClock();
    std::shared_ptr<Notifier> notifier;
    HttpTimeouts providerTimeouts{std::chrono::seconds(10), std::chrono::seconds(15)};
    HttpTimeouts updateCheckTimeouts{std::chrono::seconds(10), std::chrono::seconds(15)};
    // The update download ends on a stall of 30 s (see HttpSession::download), not at a total time.
    HttpTimeouts updateInstallTimeouts{std::chrono::seconds(30), std::chrono::seconds(120)};
    // Tools, pinned keys, folders, and the start of the install script and the quit that follow a
    // verified update (see UpdateControllerDependencies).
    UpdateInstallSetup updateInstall;
    // Shortest and longest wait between two refreshes of the loop, whatever interval the service asks.
    std::chrono::milliseconds minimumRefreshSleep{60000};
    std::chrono::milliseconds maximumRefreshSleep{std::chrono::hours(24)};
    // The refresh loop's sleep; a timed one when absent. Tests hand in one that only they end.
    std::shared_ptr<WakeableSleep> refreshSleep;
    // The timer of the pause before a burst of changes is stored; a system timer when empty. Tests
    // hand in one they fire by hand.
    std::function<std::unique_ptr<PauseTimer>()> persistTimer;

    // The user's preferences, this build's identity, the process environment, the system clock and
    // the platform's notifications. Defined by the application (app/), the one place that knows the
    // concrete platform classes.
    static AppStateDependencies production();
};

// The one object that holds the application's live data and the one the views are created with. It
// owns the quote feed (refresh and merge, selection, headline, persistence) and hands out the
// objects that own the other concerns: the price alerts and the symbol search, each with its own
// change signal. It lives on the GUI thread; every setter announces its change with changed(), and
// the fields that others follow one by one also with their own signal. A refresh announces its
// outcome as one change: the signals follow once every field holds its new value, changed() once.
class AppState : public QObject {
    Q_OBJECT
public:
    static constexpr char unavailableMessage[] =
        QT_TRANSLATE_NOOP("quayline::AppState", "Some quotes are currently unavailable from Quayline.");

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
    // The wait between two refreshes of the loop: the service's interval within the loop's bounds.
    std::chrono::milliseconds refreshSleepDuration() const;
    // When the loop's next refresh is due; absent while none is scheduled (before the first, during
    // a refresh, after the loop ended).
    const std::optional<QDateTime>& nextRefreshAt() const { return m_nextRefreshAt; }
    const QSet<QString>& unavailableInstrumentIDs() const { return m_unavailableInstrumentIDs; }
    const QString& installID() const { return m_installID; }
    bool quoteTickerScrollEnabled() const { return m_quoteTickerScrollEnabled; }
    double quoteTickerWidth() const { return m_quoteTickerWidth; }
    // Whether the quote strip shows on the desktop: the user's choice, else the default.
    bool quoteStripShown() const { return m_quoteStripShown.value_or(m_quoteStripShownByDefault); }

    // --- Owned concerns -------------------------------------------------------------------------
    PriceAlertMonitor& priceAlerts() { return *m_priceAlerts; }
    const PriceAlertMonitor& priceAlerts() const { return *m_priceAlerts; }
    QuoteDisplayStyle& displayStyle() { return *m_displayStyle; }
    const QuoteDisplayStyle& displayStyle() const { return *m_displayStyle; }
    PositionBook& positions() { return *m_positions; }
    const PositionBook& positions() const { return *m_positions; }
    SymbolSearch& symbolSearch() { return *m_symbolSearch; }
    const SymbolSearch& symbolSearch() const { return *m_symbolSearch; }

    // --- Start-up and refresh cycle -----------------------------------------------------------
    // Mends an interrupted install, starts the daily update check without waiting for it, and
    // launches the refresh loop (once).
    QCoro::Task<> start();
    // One refresh: fetch with the current selection and apply the answer, or show the error.
    QCoro::Task<> refresh();
    // Applies a fetched answer, as refresh() does once the answer is current: selection, instruments,
    // headline, interval, install id, quotes, unavailable set, alerts, preferences and summary, all
    // announced as one change.
    void applyPayload(const struct BootstrapAnswer& payload);
    // Writes the persistent fields whose stored form changed to the preferences (nothing when none
    // did), and ends a wait started by persistAfterPause().
    void persist();
    // persist() once nothing has asked for it for persistPause: for changes that come in quick
    // steps (the width slider). A state destroyed meanwhile persists first.
    void persistAfterPause();
    static constexpr std::chrono::milliseconds persistPause{500};
    // The base URL of the market-data service, read afresh from the environment. Throws
    // MarketDataError for an override that names no scheme.
    QUrl serverBaseURL() const;
    // Ends the refresh loop; it runs one last refresh first.
    void cancelTasks();
    qint64 refreshRevision() const { return m_refreshRevision; }

    // --- Derived values -------------------------------------------------------------------------
    // Selected instruments, in the order of instruments().
    QList<Instrument> headlineOptions() const;
    // Selected instruments that are unavailable or have no quote, in the order of instruments().
    QList<Instrument> unavailableInstruments() const;
    QList<MenuBarTickerSegment> menuBarTickerSegments() const;

    // --- Headline and ticker --------------------------------------------------------------------
    void rebuildSummary();
    // The headline of the positions: "Portfolio", their total value and day change; absent without a
    // position that has a quote.
    std::optional<MenuBarSummary> portfolioSummary() const;
    // The user picked the headline (dropdown row or settings picker): set, persist, rebuild.
    void chooseHeadline(const QString& instrumentID);
    void setQuoteTickerScrollEnabled(bool enabled);
    // The user changed the ticker width: rounded, clamped to 80...260, persisted.
    void setQuoteTickerWidth(double width);
    // One step of a width the user is still adjusting (the slider): set as setQuoteTickerWidth()
    // does, persisted after a pause; setQuoteTickerWidth() or persist() at the end writes it at once.
    void adjustQuoteTickerWidth(double width);
    // The user turned the quote strip on or off: set and persisted.
    void setQuoteStripShown(bool shown);
    // What quoteStripShown() is while the user has not chosen; not persisted.
    void setQuoteStripShownByDefault(bool shown);

    // --- Selection ------------------------------------------------------------------------------
    // Why addInstrument() refused; the search's error (SymbolSearch::refuseResult), shown beside the
    // results the user added from.
    static constexpr char selectionFullMessage[] =
        QT_TRANSLATE_NOOP("quayline::AppState", "No more instruments can be added; remove one first.");
    static constexpr char instrumentNotAddableMessage[] =
        QT_TRANSLATE_NOOP("quayline::AppState", "This instrument cannot be added.");
    // Taken by value: callers pass elements of lists that this call replaces (the search results).
    void addInstrument(Instrument instrument);
    void removeInstrument(const QString& instrumentID);

    // --- Updates --------------------------------------------------------------------------------
    // The update flow: checks, cooldowns, messages and installation.
    UpdateController& updates() { return *m_updates; }
    const UpdateController& updates() const { return *m_updates; }

public:
    AppSettingsStore& store() { return *m_store; }
    const AppStateDependencies& dependencies() const { return m_dependencies; }

Q_SIGNALS:
    // The inputs of the ticker, which it follows one by one.
    void instrumentsChanged();
    void quotesChanged();
    void selectedInstrumentIDsChanged();
    void unavailableInstrumentIDsChanged();
    void isRefreshingChanged();
    void quoteStripShownChanged();
    // nextRefreshAt() changed; not a change of the published fields.
    void nextRefreshAtChanged();
    // Any published field changed.
    void changed();

private:
    // Sets the field and announces the change: with `signal` when the field has one, and changed().
    template <typename T> void assign(T& field, const T& value, void (AppState::*signal)() = nullptr);

    void setInstruments(const QList<Instrument>& value);
    void setQuotes(const QList<QuoteSnapshot>& value);
    void setSelectedInstrumentIDs(const QSet<QString>& value);
    void setHeadlineInstrumentID(const QString& value);
    void setIsRefreshing(bool value);
    void setLastError(const std::optional<QString>& value);
    void setRefreshIntervalSeconds(double value);
    void setUnavailableInstrumentIDs(const QSet<QString>& value);
    void setInstallID(const QString& value);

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
    bool m_quoteTickerScrollEnabled = false;
    double m_quoteTickerWidth = PreferenceSchema::defaultQuoteTickerWidth;
    std::optional<bool> m_quoteStripShown;
    bool m_quoteStripShownByDefault = false;

    std::unique_ptr<AppSettingsStore> m_store;
    std::unique_ptr<MarketDataProvider> m_provider;
    std::unique_ptr<UpdateController> m_updates;
    std::shared_ptr<Notifier> m_notifier;
    std::unique_ptr<PriceAlertMonitor> m_priceAlerts;
    std::unique_ptr<PositionBook> m_positions;
    std::unique_ptr<QuoteDisplayStyle> m_displayStyle;
    std::unique_ptr<SymbolSearch> m_symbolSearch;
    bool m_refreshTaskStarted = false;
    bool m_tasksCancelled = false;
    std::shared_ptr<WakeableSleep> m_refreshSleep;
    std::optional<QDateTime> m_nextRefreshAt;
    void setNextRefreshAt(const std::optional<QDateTime>& value);
    std::unique_ptr<PauseTimer> m_persistTimer;
    qint64 m_refreshRevision = 0;
    int m_refreshesInFlight = 0;
    int m_changeBatchDepth = 0;
    std::vector<void (AppState::*)()> m_pendingSignals;
    bool m_changePending = false;
    // Set once the install script has started and the application quits for it: no refresh, search
    // or update check starts any more.
    bool m_isQuittingForInstall = false;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace quayline
