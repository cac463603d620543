/*
 * Keeps the live quote state (instruments, quotes, selection, headline, refresh timing) and owns
 * the settings store, market-data provider, update controller, alert monitor, position book,
 * display style and symbol search, all built from one dependency bundle. Construction loads the
 * stored preferences; start() mends an interrupted install, opens a connection ahead, begins the
 * automatic update check and starts the refresh loop, which alternates a wakeable sleep with
 * refresh(). Each refresh fetches one answer for the current selection, and applyPayload() turns
 * it into fields through assign(), which emits per-field signals plus changed(), merged while a
 * ChangeBatch lives. Changed preferences go to the store through persist(), at once or after a
 * pause, and a weak lifetime handle lets coroutines stop once the object is gone.
 */
#include "state/AppState.h"

#include "marketdata/BootstrapAnswer.h"
#include "marketdata/IdentifierOrder.h"
#include "marketdata/MarketDataProvider.h"
#include "marketdata/ServiceLimits.h"
#include "net/AppError.h"
#include "platform/PauseTimer.h"
#include "state/StoredUpdateCheckHistory.h"
#include "state/WakeableSleep.h"

#include <QCollator>
#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace quayline {

namespace {
// Seconds become milliseconds; NaN or anything below the minimum is raised to it, and the cap is
// the larger of the two bounds, so a maximum set below the minimum cannot lower it. With bounds of
// 1000 ms and 7200000 ms, 0.2 s gives 1000 ms, 3600 s gives 3600000 ms and infinity gives the cap.
std::chrono::milliseconds sleepDuration(double seconds, std::chrono::milliseconds minimum,
                                        std::chrono::milliseconds maximum)
{
    double milliseconds = seconds * 1000;
    if (std::isnan(milliseconds) || milliseconds < static_cast<double>(minimum.count()))
        milliseconds = static_cast<double>(minimum.count());
    return std::chrono::milliseconds(
        static_cast<qint64>(std::min(milliseconds, static_cast<double>(std::max(minimum, maximum).count()))));
}
} // namespace

// --- Creation ------------------------------------------------------------------------------------

AppState::AppState(AppStateDependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    // The store writes to the same preferences backend that the update history, position book and
    // display style are given.
    m_store = std::make_unique<AppSettingsStore>(m_dependencies.preferences);
    m_provider = std::make_unique<MarketDataProvider>(m_dependencies.identity, m_dependencies.environment,
                                                      m_dependencies.clock, m_dependencies.providerTimeouts);
    m_updates = std::make_unique<UpdateController>(UpdateControllerDependencies{
        .identity = m_dependencies.identity,
        .environment = m_dependencies.environment,
        .clock = m_dependencies.clock,
        // Updates are asked of the market-data service.
        .serviceBaseURL =
            [environment = m_dependencies.environment] {
                // The environment is read on each call rather than once at construction.
                return MarketDataProvider::serverBaseURL(environment());
            },
        .history = std::make_shared<StoredUpdateCheckHistory>(m_dependencies.preferences),
        .checkTimeouts = m_dependencies.updateCheckTimeouts,
        .installTimeouts = m_dependencies.updateInstallTimeouts,
        .install = m_dependencies.updateInstall,
    });
    // Once the install script runs, no refresh, search or update check starts any more.
    connect(m_updates.get(), &UpdateController::quittingForInstall, this, [this] {
        // Cancelling here stops the refresh loop, and the flag stops later refreshes and searches.
        m_isQuittingForInstall = true;
        cancelTasks();
    });
    m_notifier = m_dependencies.notifier;
    // A supplied sleep is used when given, otherwise a WakeableSleep.
    m_refreshSleep =
        m_dependencies.refreshSleep ? m_dependencies.refreshSleep : std::make_shared<WakeableSleep>();

    m_persistTimer = makePauseTimer(m_dependencies.persistTimer);
    // A change that waits for its pause is written when the timer fires.
    m_persistTimer->onTimeout = [this] {
        persist();
    };

    // Defaults and repairs (stored values the service would refuse) come from the schema, before any
    // request carries them.
    const PreferenceValues stored = m_store->load();
    const QStringList selected = stored.textList(Preference::SelectedInstrumentIDs);
    m_selectedInstrumentIDs = QSet<QString>(selected.begin(), selected.end());
    m_headlineInstrumentID = stored.text(Preference::HeadlineInstrumentID);
    // load() has already replaced a stored interval of zero or less with the default.
    m_refreshIntervalSeconds = stored.number(Preference::RefreshIntervalSeconds);
    m_installID = stored.text(Preference::InstallID);
    // The monitor reads m_instruments through a lambda, so it always sees the current list rather
    // than the one held at construction.
    m_priceAlerts = std::make_unique<PriceAlertMonitor>(
        stored.priceAlerts(), [this]() -> const QList<Instrument>& { return m_instruments; }, m_notifier,
        m_dependencies.clock);
    // Alerts edited in the monitor are stored at once.
    connect(m_priceAlerts.get(), &PriceAlertMonitor::alertsEdited, this, &AppState::persist);
    m_positions = std::make_unique<PositionBook>(
        m_dependencies.preferences, [this]() -> const QList<Instrument>& { return m_instruments; });
    m_displayStyle = std::make_unique<QuoteDisplayStyle>(m_dependencies.preferences);
    // The texts of the headline and the ticker follow the style and the positions.
    const auto restyle = [this] {
        rebuildSummary();
        Q_EMIT changed();
    };
    connect(m_displayStyle.get(), &QuoteDisplayStyle::changed, this, restyle);
    connect(m_positions.get(), &PositionBook::changed, this, restyle);
    SymbolSearch::Source searchSource;
    // Each search sends the install id held when it runs, not the one held at construction.
    searchSource.fetch = [this](const QString& query) {
        return m_provider->searchSymbols(serverBaseURL(), m_installID, query);
    };
    searchSource.selection = [this] {
        return m_selectedInstrumentIDs;
    };
    searchSource.stopped = [this] {
        return m_isQuittingForInstall;
    };
    m_symbolSearch = std::make_unique<SymbolSearch>(std::move(searchSource));
    m_quoteTickerScrollEnabled = stored.boolean(Preference::QuoteTickerScrollEnabled);
    m_quoteTickerWidth = stored.number(Preference::QuoteTickerWidth);
    // This preference holds nothing until the user chooses; then m_quoteStripShown stays unset and
    // the default applies.
    if (stored.has(Preference::QuoteStripShown))
        m_quoteStripShown = stored.boolean(Preference::QuoteStripShown);

    // The headline is built from the loaded state before any quotes arrive.
    rebuildSummary();
}

AppState::~AppState()
{
    // A change still waiting for its pause is written now; the backend finishes its writes as it ends.
    if (m_persistTimer->isActive())
        persist();
    // Coroutines that resume from here on find the lifetime handle expired and end at once.
    m_lifetime.reset();
    // Waking the sleep lets a waiting refresh loop resume, find the handle expired and end.
    m_tasksCancelled = true;
    m_refreshSleep->wake();
    // Searches still waiting end without applying anything.
    m_symbolSearch.reset();
    // The explicit resets fix the order in which the search, provider and update controller are
    // destroyed, ahead of the remaining members.
    m_provider.reset();
    m_updates.reset();
}

std::unique_ptr<AppState> AppState::bootstrap(AppStateDependencies dependencies)
{
    // The task returned by start() is not awaited; start() carries on by itself after this
    // returns.
    auto state = std::make_unique<AppState>(std::move(dependencies));
    state->start();
    return state;
}

// --- Field setters -------------------------------------------------------------------------------

template <typename T> void AppState::assign(T& field, const T& value, void (AppState::*signal)())
{
    // An equal value changes nothing and emits nothing.
    if (field == value)
        return;
    field = value;
    // Inside a batch the change is only recorded; each signal is queued once, in the order first
    // requested.
    if (m_changeBatchDepth > 0) {
        m_changePending = true;
        if (signal &&
            std::find(m_pendingSignals.cbegin(), m_pendingSignals.cend(), signal) == m_pendingSignals.cend())
            m_pendingSignals.push_back(signal);
        return;
    }
    if (signal)
        Q_EMIT(this->*signal)();
    Q_EMIT changed();
}

AppState::ChangeBatch::ChangeBatch(AppState& state)
    : m_state(state)
{
    // Batches may nest; only the depth is counted.
    ++m_state.m_changeBatchDepth;
}

AppState::ChangeBatch::~ChangeBatch()
{
    // Only the outermost batch emits, and only when something changed; the exchange also resets
    // the pending flag.
    if (--m_state.m_changeBatchDepth > 0 || !std::exchange(m_state.m_changePending, false))
        return;
    // The queued signals are moved out and the list cleared before any of them is emitted.
    const std::vector<void (AppState::*)()> pending = std::exchange(m_state.m_pendingSignals, {});
    for (void (AppState::*signal)() : pending)
        Q_EMIT(m_state.*signal)();
    Q_EMIT m_state.changed();
}

void AppState::setInstruments(const QList<Instrument>& value)
{
    assign(m_instruments, value, &AppState::instrumentsChanged);
}
void AppState::setQuotes(const QList<QuoteSnapshot>& value)
{
    assign(m_quotes, value, &AppState::quotesChanged);
}
void AppState::setSelectedInstrumentIDs(const QSet<QString>& value)
{
    assign(m_selectedInstrumentIDs, value, &AppState::selectedInstrumentIDsChanged);
}
void AppState::setHeadlineInstrumentID(const QString& value)
{
    // The headline, last error, refresh interval and install id have no signal of their own;
    // observers learn of them through changed().
    assign(m_headlineInstrumentID, value);
}
void AppState::setIsRefreshing(bool value)
{
    assign(m_isRefreshing, value, &AppState::isRefreshingChanged);
}
void AppState::setLastError(const std::optional<QString>& value)
{
    assign(m_lastError, value);
}
void AppState::setRefreshIntervalSeconds(double value)
{
    assign(m_refreshIntervalSeconds, value);
}
void AppState::setUnavailableInstrumentIDs(const QSet<QString>& value)
{
    assign(m_unavailableInstrumentIDs, value, &AppState::unavailableInstrumentIDsChanged);
}
void AppState::setInstallID(const QString& value)
{
    assign(m_installID, value);
}
// --- Start-up and loops --------------------------------------------------------------------------

QCoro::Task<> AppState::start()
{
    // Taken first so that every resumption below can tell whether this object still exists.
    const std::weak_ptr<void> alive = lifetime();
    // An install interrupted by a crash or a power cut is mended before anything else.
    m_updates->recoverInterruptedInstall();
    // Recovery can itself begin quitting for the install; then nothing else starts.
    if (m_isQuittingForInstall)
        co_return;
    // The first refresh's connection is opened at once. A base URL that does not parse is reported
    // by that refresh.
    try {
        // An exception here, such as a base URL that does not parse, is ignored.
        m_provider->connectAhead(serverBaseURL());
    } catch (...) {
    }
    // The daily update check runs beside the quotes: neither it nor the download and checks of an
    // update it finds hold back the first refresh. When it ends by quitting for the install script,
    // the loops stop (m_isQuittingForInstall).
    m_updates->checkForUpdatesAutomaticallyIfNeeded();
    // The object may be gone, or quitting for an install, once the update check has started.
    if (alive.expired() || m_isQuittingForInstall)
        co_return;
    // Only the first start() runs the loop; a later call with no quotes yet refreshes once.
    if (!m_refreshTaskStarted) {
        m_refreshTaskStarted = true;
        runRefreshLoop();
    } else if (m_quotes.isEmpty()) {
        co_await refresh();
    }
}

void AppState::cancelTasks()
{
    // The flag ends the loop once its current refresh returns, and waking the sleep makes that
    // happen now rather than after the interval.
    m_tasksCancelled = true;
    m_refreshSleep->wake();
}

QCoro::Task<> AppState::runRefreshLoop()
{
    const std::weak_ptr<void> alive = lifetime();
    co_await refresh();
    if (alive.expired())
        co_return;
    while (!m_tasksCancelled) {
        // The duration is recomputed each round, so an interval newly sent by the service applies
        // from the next sleep.
        const std::chrono::milliseconds duration = refreshSleepDuration();
        // The next refresh time is published during the sleep and cleared while refreshing.
        setNextRefreshAt(m_dependencies.clock().addMSecs(duration.count()));
        co_await m_refreshSleep->sleep(duration);
        if (alive.expired())
            co_return;
        setNextRefreshAt(std::nullopt);
        co_await refresh();
        if (alive.expired())
            co_return;
    }
}

std::chrono::milliseconds AppState::refreshSleepDuration() const
{
    // The interval comes from the service's answer, bounded by the sleep limits in the
    // dependencies.
    return sleepDuration(m_refreshIntervalSeconds, m_dependencies.minimumRefreshSleep,
                         m_dependencies.maximumRefreshSleep);
}

void AppState::setNextRefreshAt(const std::optional<QDateTime>& value)
{
    // nextRefreshAtChanged is emitted only when the value actually changes.
    if (value == m_nextRefreshAt)
        return;
    m_nextRefreshAt = value;
    Q_EMIT nextRefreshAtChanged();
}

QUrl AppState::serverBaseURL() const
{
    return MarketDataProvider::serverBaseURL(m_dependencies.environment());
}

// --- Refresh -------------------------------------------------------------------------------------

void AppState::startRefresh()
{
    // The refresh's task is not awaited here.
    refresh();
}

QCoro::Task<> AppState::refresh()
{
    if (m_isQuittingForInstall)
        co_return;
    const std::weak_ptr<void> alive = lifetime();
    // The revision is captured before the fetch and compared after it, so that an answer for an
    // outdated selection can be recognised.
    const qint64 revision = m_refreshRevision;
    // Refreshes may overlap (the loop, start() and selection changes each start one); the flag stays
    // up until the last of them has ended.
    ++m_refreshesInFlight;
    // The refreshing flag goes up before the fetch starts, while the counter tracks how many
    // refreshes overlap.
    setIsRefreshing(true);

    std::optional<BootstrapAnswer> payload;
    QString failure;
    try {
        payload = co_await m_provider->fetchPayload(serverBaseURL(), m_installID, m_selectedInstrumentIDs);
    } catch (...) {
        // Any exception becomes a message, leaving payload empty.
        failure = errorDescription(std::current_exception());
    }
    // When the object was destroyed during the fetch, no counter or field is touched.
    if (alive.expired())
        co_return;

    --m_refreshesInFlight;
    // Observers see the outcome as one change.
    const ChangeBatch batch(*this);
    if (!payload) {
        // On failure the earlier quotes stay and only the error and the headline text change.
        setLastError(failure);
        rebuildSummary();
    } else if (m_refreshRevision == revision) {
        applyPayload(*payload);
    }
    // Otherwise the selection changed while this answer was on its way; a newer refresh brings the
    // right one.
    setIsRefreshing(m_refreshesInFlight > 0);
}

void AppState::applyPayload(const BootstrapAnswer& payload)
{
    // Nested inside refresh()'s batch, so everything set here is announced when the outer batch
    // ends.
    const ChangeBatch batch(*this);
    // The prices before this answer, kept to mark each new quote's change and to test alert
    // crossings.
    QHash<QString, double> previousPrices;
    for (const QuoteSnapshot& quote : std::as_const(m_quotes)) {
        // With repeated ids the first quote's price is kept.
        if (!previousPrices.contains(quote.instrument.id))
            previousPrices.insert(quote.instrument.id, quote.price);
    }

    // An id counts as offered when it appears among the answer's instruments or snapshots.
    QSet<QString> offered;
    for (const Instrument& instrument : payload.instruments)
        offered.insert(instrument.id);
    for (const QuoteSnapshot& snapshot : payload.snapshots)
        offered.insert(snapshot.instrument.id);
    // Never more than the service accepts back in the next request.
    const QSet<QString> selection =
        ServiceLimits::boundedSelection(offered.intersect(payload.selectedInstrumentIDs));
    setSelectedInstrumentIDs(selection);

    QList<Instrument> instruments;
    for (const Instrument& instrument : payload.instruments) {
        // Instruments keep the order of the answer.
        if (selection.contains(instrument.id))
            instruments.append(instrument);
    }
    setInstruments(instruments);

    // The headline stays while still selected; otherwise it becomes the smallest selected id, else
    // the answer's first instrument even if unselected, else empty.
    if (m_headlineInstrumentID.isEmpty() || !selection.contains(m_headlineInstrumentID)) {
        if (!selection.isEmpty())
            setHeadlineInstrumentID(IdentifierOrder::smallest(selection));
        else if (!payload.instruments.isEmpty())
            setHeadlineInstrumentID(payload.instruments.first().id);
        else
            setHeadlineInstrumentID(QString());
    }

    // The service's interval is taken as sent; sleepDuration() bounds it when the loop sleeps.
    setRefreshIntervalSeconds(payload.refreshSeconds);
    // An id the service itself would refuse (or one that could inject a header) is not taken.
    if (ServiceLimits::isValidInstallID(payload.installID))
        setInstallID(payload.installID);

    QList<QuoteSnapshot> quotes;
    for (const QuoteSnapshot& snapshot : payload.snapshots) {
        if (!selection.contains(snapshot.instrument.id))
            continue;
        QuoteSnapshot quote = snapshot;
        const auto previous = previousPrices.constFind(quote.instrument.id);
        // An instrument new to this answer has no previous refresh price.
        quote.previousRefreshPrice =
            previous != previousPrices.constEnd() ? std::optional<double>(*previous) : std::nullopt;
        quotes.append(quote);
    }
    setQuotes(quotes);

    // Only selected ids are reported unavailable.
    QSet<QString> unavailable = selection;
    unavailable.intersect(payload.unavailableIDs);
    setUnavailableInstrumentIDs(unavailable);
    // With no unavailable id the error is cleared, which also clears a failure from an earlier
    // fetch.
    setLastError(unavailable.isEmpty() ? std::nullopt : std::optional<QString>(tr(unavailableMessage)));

    // The monitor is given the old prices and the new quotes, to find the targets crossed between
    // them.
    m_priceAlerts->notifyCrossings(previousPrices, m_quotes);
    // Each successful answer is persisted; the store writes only what changed.
    persist();
    rebuildSummary();
}

// --- Persistence ---------------------------------------------------------------------------------

void AppState::persist()
{
    // Stopping the timer keeps a pending pause from writing the same values again.
    m_persistTimer->stop();
    // Preferences not set below stay invalid, and the store leaves them as stored.
    PreferenceValues values;
    // The set's order is arbitrary; the store's normaliser sorts the list before comparing and
    // writing it.
    values[Preference::SelectedInstrumentIDs] =
        QStringList(m_selectedInstrumentIDs.cbegin(), m_selectedInstrumentIDs.cend());
    values[Preference::HeadlineInstrumentID] = m_headlineInstrumentID;
    values[Preference::RefreshIntervalSeconds] = m_refreshIntervalSeconds;
    values[Preference::InstallID] = m_installID;
    values[Preference::PriceAlerts] = QVariant::fromValue(m_priceAlerts->alerts());
    values[Preference::QuoteTickerScrollEnabled] = m_quoteTickerScrollEnabled;
    values[Preference::QuoteTickerWidth] = m_quoteTickerWidth;
    // Stored only once the user has chosen, so that the default can follow the desktop.
    if (m_quoteStripShown)
        values[Preference::QuoteStripShown] = *m_quoteStripShown;
    m_store->persist(values);
}

void AppState::persistAfterPause()
{
    // Each call restarts the pause, so a series of adjustments is written once, a pause after the
    // last.
    m_persistTimer->start(persistPause);
}

// --- Derived values ------------------------------------------------------------------------------

QList<Instrument> AppState::headlineOptions() const
{
    // Selected instruments in the order of m_instruments.
    QList<Instrument> options;
    for (const Instrument& instrument : m_instruments) {
        if (m_selectedInstrumentIDs.contains(instrument.id))
            options.append(instrument);
    }
    return options;
}

QList<Instrument> AppState::unavailableInstruments() const
{
    // A selected instrument is listed when the service reported it unavailable or no quote arrived
    // for it.
    QSet<QString> quoted;
    for (const QuoteSnapshot& quote : m_quotes)
        quoted.insert(quote.instrument.id);
    QList<Instrument> unavailable;
    for (const Instrument& instrument : m_instruments) {
        if (!m_selectedInstrumentIDs.contains(instrument.id))
            continue;
        if (m_unavailableInstrumentIDs.contains(instrument.id) || !quoted.contains(instrument.id))
            unavailable.append(instrument);
    }
    return unavailable;
}

QList<MenuBarTickerSegment> AppState::menuBarTickerSegments() const
{
    // The ticker shows the quotes and names each unavailable instrument, in the chosen change
    // display.
    return QuoteText::tickerSegments(m_quotes, unavailableInstruments(), m_displayStyle->changeDisplay());
}

// --- Headline and ticker -------------------------------------------------------------------------

void AppState::rebuildSummary()
{
    // The portfolio replaces the quote only when enabled and the positions give at least one
    // total; otherwise the quote summary is shown.
    if (m_displayStyle->headlineShowsPortfolio()) {
        if (const std::optional<MenuBarSummary> portfolio = portfolioSummary()) {
            assign(m_summary, *portfolio);
            return;
        }
    }
    assign(m_summary, QuoteText::summary(m_quotes, m_headlineInstrumentID, m_displayStyle->changeDisplay()));
}

std::optional<MenuBarSummary> AppState::portfolioSummary() const
{
    const QList<PortfolioTotal> totals = Positions::totals(m_positions->positions(), m_quotes);
    if (totals.isEmpty())
        return std::nullopt;
    // The largest holding's unit, when the positions are counted in more than one.
    const PortfolioTotal& total = *std::max_element(totals.cbegin(), totals.cend(),
                                                    [](const PortfolioTotal& a, const PortfolioTotal& b) {
                                                        return std::abs(a.value) < std::abs(b.value);
                                                    });
    return QuoteText::portfolioSummary(total.value, total.dayChange, total.dayChangePercent(), total.unit,
                                       m_displayStyle->changeDisplay());
}

void AppState::chooseHeadline(const QString& instrumentID)
{
    // A quote chosen as the headline takes the place of the portfolio.
    m_displayStyle->setHeadlineShowsPortfolio(false);
    // The headline is set, stored and redrawn at once, without waiting for a refresh.
    setHeadlineInstrumentID(instrumentID);
    persist();
    rebuildSummary();
}

void AppState::setQuoteTickerScrollEnabled(bool enabled)
{
    // The choice is stored at once.
    assign(m_quoteTickerScrollEnabled, enabled);
    persist();
}

void AppState::setQuoteStripShown(bool shown)
{
    // The signals fire only when quoteStripShown() reports a different value afterwards, yet the
    // choice is stored either way.
    const bool before = quoteStripShown();
    m_quoteStripShown = shown;
    persist();
    if (before != shown) {
        Q_EMIT quoteStripShownChanged();
        Q_EMIT changed();
    }
}

void AppState::setQuoteStripShownByDefault(bool shown)
{
    const bool before = quoteStripShown();
    // Changing the default emits only when quoteStripShown() reports a different value afterwards,
    // and nothing is stored.
    m_quoteStripShownByDefault = shown;
    if (before != quoteStripShown()) {
        Q_EMIT quoteStripShownChanged();
        Q_EMIT changed();
    }
}

void AppState::setQuoteTickerWidth(double width)
{
    // Set to the rounded and clamped width and stored at once, while adjustQuoteTickerWidth()
    // below waits for a pause before storing.
    assign(m_quoteTickerWidth, PreferenceSchema::clampedQuoteTickerWidth(width));
    persist();
}

void AppState::adjustQuoteTickerWidth(double width)
{
    assign(m_quoteTickerWidth, PreferenceSchema::clampedQuoteTickerWidth(width));
    persistAfterPause();
}

// --- Selection --------------------------------------------------------------------------------------

void AppState::addInstrument(Instrument instrument)
{
    // The selection stays within what the service accepts in its header.
    QSet<QString> wanted = m_selectedInstrumentIDs;
    // The id is added to a copy first, so the bound can be tested without changing the selection.
    wanted.insert(instrument.id);
    if (!ServiceLimits::isSendableInstrumentID(instrument.id)) {
        m_symbolSearch->refuseResult(tr(instrumentNotAddableMessage));
        return;
    }
    // Bounding a set that would exceed the service's limit drops ids, so a size change means the
    // selection is full; re-adding an already selected id leaves the size unchanged and passes.
    if (ServiceLimits::boundedSelection(wanted).size() != wanted.size()) {
        m_symbolSearch->refuseResult(tr(selectionFullMessage));
        return;
    }
    // An instrument not yet listed is inserted and the list re-sorted by name without regard to
    // case; the stable sort keeps equal names in their order.
    const bool listed = std::any_of(m_instruments.cbegin(), m_instruments.cend(),
                                    [&](const Instrument& existing) { return existing.id == instrument.id; });
    if (!listed) {
        QList<Instrument> instruments = m_instruments;
        instruments.append(instrument);
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(
            instruments.begin(), instruments.end(),
            [&](const Instrument& a, const Instrument& b) { return collator.compare(a.name, b.name) < 0; });
        setInstruments(instruments);
    }
    QSet<QString> selection = m_selectedInstrumentIDs;
    selection.insert(instrument.id);
    setSelectedInstrumentIDs(selection);

    // The added instrument is taken out of the search results.
    m_symbolSearch->removeResult(instrument.id);

    // The new instrument becomes the headline only when none is set or the current one is no
    // longer selected.
    if (m_headlineInstrumentID.isEmpty() || !m_selectedInstrumentIDs.contains(m_headlineInstrumentID))
        setHeadlineInstrumentID(instrument.id);

    persist();
    rebuildSummary();
    // Raising the revision makes refreshes already in flight drop their answers, and the new
    // refresh asks for the new selection.
    ++m_refreshRevision;
    startRefresh();
}

void AppState::removeInstrument(const QString& instrumentID)
{
    // The instrument leaves the selection, quotes, unavailable set and instrument list at once,
    // without waiting for the service's answer.
    QSet<QString> selection = m_selectedInstrumentIDs;
    selection.remove(instrumentID);
    setSelectedInstrumentIDs(selection);

    QList<QuoteSnapshot> quotes = m_quotes;
    quotes.removeIf([&](const QuoteSnapshot& quote) { return quote.instrument.id == instrumentID; });
    setQuotes(quotes);

    QSet<QString> unavailable = m_unavailableInstrumentIDs;
    unavailable.remove(instrumentID);
    setUnavailableInstrumentIDs(unavailable);

    QList<Instrument> instruments = m_instruments;
    instruments.removeIf([&](const Instrument& instrument) { return instrument.id == instrumentID; });
    setInstruments(instruments);

    // A removed headline passes to the smallest remaining selected id.
    if (!m_selectedInstrumentIDs.contains(m_headlineInstrumentID))
        setHeadlineInstrumentID(IdentifierOrder::smallest(m_selectedInstrumentIDs));

    persist();
    rebuildSummary();
    // As in addInstrument(), older answers are dropped and a new refresh asks for the reduced
    // selection.
    ++m_refreshRevision;
    startRefresh();
}

} // namespace quayline
