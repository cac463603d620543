#include "state/AppState.h"

#include "service/AppError.h"
#include "service/AppPayload.h"
#include "service/IdentifierOrder.h"
#include "service/MarketDataProvider.h"
#include "service/ServiceLimits.h"
#include "state/PriceParsing.h"
#include "state/WakeableSleep.h"
#include "update/UpdateChecker.h"
#include "update/UpdateInstallError.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateLog.h"
#include "update/UpdateResponse.h"
#include "update/VersionOrder.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
QString newIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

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
    m_store = std::make_unique<AppSettingsStore>(m_dependencies.preferences);
    m_provider = std::make_unique<MarketDataProvider>(m_dependencies.identity, m_dependencies.environment,
                                                      m_dependencies.clock, m_dependencies.providerTimeouts);
    m_updateChecker = std::make_unique<UpdateChecker>(m_dependencies.updateCheckTimeouts);
    m_updateInstaller =
        std::make_unique<UpdateInstaller>(m_dependencies.updateInstall, m_dependencies.updateInstallTimeouts);
    m_notificationCenter = m_dependencies.notifier;
    m_refreshSleep = new WakeableSleep(this);
    m_tickerSleep = new WakeableSleep(this);

    // Stored values the service would refuse are repaired here, before any request carries them.
    const QStringList selected = m_store->textList(Preference::SelectedInstrumentIDs);
    m_selectedInstrumentIDs =
        ServiceLimits::boundedSelection(QSet<QString>(selected.begin(), selected.end()));
    m_headlineInstrumentID = m_store->text(Preference::HeadlineInstrumentID);
    m_refreshIntervalSeconds =
        PreferenceSchema::normalizedRefreshInterval(m_store->number(Preference::RefreshIntervalSeconds));
    m_installID = m_store->text(Preference::InstallID);
    if (!ServiceLimits::isValidInstallID(m_installID))
        m_installID = newIdentifier();
    m_priceAlerts = m_store->loadPriceAlerts();
    m_quoteTickerScrollEnabled = m_store->boolean(Preference::QuoteTickerScrollEnabled);
    m_quoteTickerWidth =
        PreferenceSchema::normalizedQuoteTickerWidth(m_store->number(Preference::QuoteTickerWidth));
    if (m_store->backend().contains(PreferenceSchema::key(Preference::QuoteStripShown)))
        m_quoteStripShown = m_store->boolean(Preference::QuoteStripShown);

    rebuildSummary();
}

AppState::~AppState()
{
    // Coroutines that resume from here on find the lifetime handle expired and end at once.
    m_lifetime.reset();
    m_tasksCancelled = true;
    m_refreshSleep->wake();
    m_tickerSleep->wake();
    m_provider.reset();
    m_updateChecker.reset();
    m_updateInstaller.reset();
}

std::unique_ptr<AppState> AppState::bootstrap(AppStateDependencies dependencies)
{
    auto state = std::make_unique<AppState>(std::move(dependencies));
    state->start();
    return state;
}

// --- Field setters -------------------------------------------------------------------------------

template <typename T> void AppState::assign(T& field, const T& value, void (AppState::*signal)())
{
    if (field == value)
        return;
    field = value;
    if (m_changeBatchDepth > 0) {
        if (std::find(m_pendingSignals.cbegin(), m_pendingSignals.cend(), signal) == m_pendingSignals.cend())
            m_pendingSignals.push_back(signal);
        return;
    }
    Q_EMIT(this->*signal)();
    Q_EMIT changed();
}

AppState::ChangeBatch::ChangeBatch(AppState& state)
    : m_state(state)
{
    ++m_state.m_changeBatchDepth;
}

AppState::ChangeBatch::~ChangeBatch()
{
    if (--m_state.m_changeBatchDepth > 0 || m_state.m_pendingSignals.empty())
        return;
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
    assign(m_headlineInstrumentID, value, &AppState::headlineInstrumentIDChanged);
}
void AppState::setIsRefreshing(bool value)
{
    assign(m_isRefreshing, value, &AppState::isRefreshingChanged);
}
void AppState::setLastError(const std::optional<QString>& value)
{
    assign(m_lastError, value, &AppState::lastErrorChanged);
}
void AppState::setRefreshIntervalSeconds(double value)
{
    assign(m_refreshIntervalSeconds, value, &AppState::refreshIntervalSecondsChanged);
}
void AppState::setUnavailableInstrumentIDs(const QSet<QString>& value)
{
    assign(m_unavailableInstrumentIDs, value, &AppState::unavailableInstrumentIDsChanged);
}
void AppState::setInstallID(const QString& value)
{
    assign(m_installID, value, &AppState::installIDChanged);
}
void AppState::setIsCheckingForUpdates(bool value)
{
    assign(m_isCheckingForUpdates, value, &AppState::isCheckingForUpdatesChanged);
}
void AppState::setIsInstallingUpdate(bool value)
{
    assign(m_isInstallingUpdate, value, &AppState::isInstallingUpdateChanged);
}
void AppState::setUpdateMessage(const std::optional<QString>& value)
{
    assign(m_updateMessage, value, &AppState::updateMessageChanged);
}
void AppState::setUpdateDownloadURL(const std::optional<QUrl>& value)
{
    assign(m_updateDownloadURL, value, &AppState::updateDownloadURLChanged);
}
void AppState::setPriceAlerts(const QList<PriceAlert>& value)
{
    assign(m_priceAlerts, value, &AppState::priceAlertsChanged);
}
void AppState::setSymbolSearchResults(const QList<Instrument>& value)
{
    assign(m_symbolSearchResults, value, &AppState::symbolSearchResultsChanged);
}
void AppState::setIsSearchingSymbols(bool value)
{
    assign(m_isSearchingSymbols, value, &AppState::isSearchingSymbolsChanged);
}
void AppState::setLastSymbolSearchQuery(const QString& value)
{
    assign(m_lastSymbolSearchQuery, value, &AppState::lastSymbolSearchQueryChanged);
}

void AppState::setQuoteTickerScrollOffset(double value)
{
    if (m_quoteTickerScrollOffset == value)
        return;
    m_quoteTickerScrollOffset = value;
    Q_EMIT quoteTickerScrollOffsetChanged();
}

// --- Start-up and loops --------------------------------------------------------------------------

QCoro::Task<> AppState::start()
{
    const std::weak_ptr<void> alive = lifetime();
    // An install interrupted by a crash or a power cut is mended before anything else.
    if (!m_dependencies.updateInstall.tools.installRoots.isEmpty())
        UpdateInstaller::recoverInterruptedInstall(m_dependencies.identity.bundlePath,
                                                   m_dependencies.updateInstall.temporaryDirectory);
    if (m_isQuittingForInstall)
        co_return;
    co_await checkForUpdatesAutomaticallyIfNeeded();
    if (alive.expired() || m_isQuittingForInstall)
        co_return;
    if (!m_tickerTaskStarted) {
        m_tickerTaskStarted = true;
        runTickerLoop();
    }
    if (!m_refreshTaskStarted) {
        m_refreshTaskStarted = true;
        runRefreshLoop();
    } else if (m_quotes.isEmpty()) {
        co_await refresh();
    }
}

void AppState::cancelTasks()
{
    m_tasksCancelled = true;
    m_refreshSleep->wake();
    m_tickerSleep->wake();
}

QCoro::Task<> AppState::runRefreshLoop()
{
    const std::weak_ptr<void> alive = lifetime();
    co_await refresh();
    if (alive.expired())
        co_return;
    while (!m_tasksCancelled) {
        co_await m_refreshSleep->sleep(sleepDuration(m_refreshIntervalSeconds,
                                                     m_dependencies.minimumRefreshSleep,
                                                     m_dependencies.maximumRefreshSleep));
        if (alive.expired())
            co_return;
        co_await refresh();
        if (alive.expired())
            co_return;
    }
}

QCoro::Task<> AppState::runTickerLoop()
{
    const std::weak_ptr<void> alive = lifetime();
    while (!m_tasksCancelled) {
        co_await m_tickerSleep->sleep(isQuoteTickerScrollActive() && m_quoteTickerDrawn ? 33ms : 1000ms);
        if (alive.expired())
            co_return;
        advanceQuoteTicker();
    }
}

QUrl AppState::serverBaseURL() const
{
    return MarketDataProvider::serverBaseURL(m_dependencies.environment());
}

// --- Refresh -------------------------------------------------------------------------------------

void AppState::startRefresh()
{
    refresh();
}

QCoro::Task<> AppState::refresh()
{
    if (m_isQuittingForInstall)
        co_return;
    const std::weak_ptr<void> alive = lifetime();
    const qint64 revision = m_refreshRevision;
    // Refreshes may overlap (the loop, start() and selection changes each start one); the flag stays
    // up until the last of them has ended.
    ++m_refreshesInFlight;
    setIsRefreshing(true);

    std::optional<AppPayload> payload;
    QString failure;
    try {
        payload = co_await m_provider->fetchPayload(serverBaseURL(), m_installID, m_selectedInstrumentIDs);
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    if (alive.expired())
        co_return;

    --m_refreshesInFlight;
    // Observers see the outcome as one change.
    const ChangeBatch batch(*this);
    if (!payload) {
        setLastError(failure);
        rebuildSummary();
    } else if (m_refreshRevision == revision) {
        applyPayload(*payload);
    }
    // Otherwise the selection changed while this answer was on its way; a newer refresh brings the
    // right one.
    setIsRefreshing(m_refreshesInFlight > 0);
}

void AppState::applyPayload(const AppPayload& payload)
{
    const ChangeBatch batch(*this);
    QHash<QString, double> previousPrices;
    for (const QuoteSnapshot& quote : std::as_const(m_quotes)) {
        // With repeated ids the first quote's price is kept.
        if (!previousPrices.contains(quote.instrument.id))
            previousPrices.insert(quote.instrument.id, quote.price);
    }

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
        if (selection.contains(instrument.id))
            instruments.append(instrument);
    }
    setInstruments(instruments);

    if (m_headlineInstrumentID.isEmpty() || !selection.contains(m_headlineInstrumentID)) {
        if (!selection.isEmpty())
            setHeadlineInstrumentID(IdentifierOrder::smallest(selection));
        else if (!payload.instruments.isEmpty())
            setHeadlineInstrumentID(payload.instruments.first().id);
        else
            setHeadlineInstrumentID(QString());
    }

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
        quote.previousRefreshPrice =
            previous != previousPrices.constEnd() ? std::optional<double>(*previous) : std::nullopt;
        quotes.append(quote);
    }
    setQuotes(quotes);

    QSet<QString> unavailable = selection;
    unavailable.intersect(payload.unavailableIDs);
    setUnavailableInstrumentIDs(unavailable);
    setLastError(unavailable.isEmpty() ? std::nullopt : std::optional<QString>(tr(unavailableMessage)));

    evaluatePriceAlerts(previousPrices);
    persist();
    rebuildSummary();
}

// --- Persistence ---------------------------------------------------------------------------------

void AppState::persist()
{
    m_store->setSelectedInstrumentIDs(m_selectedInstrumentIDs);
    m_store->setText(Preference::HeadlineInstrumentID, m_headlineInstrumentID);
    m_store->setNumber(Preference::RefreshIntervalSeconds, m_refreshIntervalSeconds);
    m_store->setText(Preference::InstallID, m_installID);
    m_store->setPriceAlerts(m_priceAlerts);
    m_store->setBoolean(Preference::QuoteTickerScrollEnabled, m_quoteTickerScrollEnabled);
    m_store->setNumber(Preference::QuoteTickerWidth,
                       PreferenceSchema::clampedQuoteTickerWidth(m_quoteTickerWidth));
    // Stored only once the user has chosen, so that the default can follow the desktop.
    if (m_quoteStripShown)
        m_store->setBoolean(Preference::QuoteStripShown, *m_quoteStripShown);
    m_store->sync();
}

// --- Derived values ------------------------------------------------------------------------------

QList<Instrument> AppState::headlineOptions() const
{
    QList<Instrument> options;
    for (const Instrument& instrument : m_instruments) {
        if (m_selectedInstrumentIDs.contains(instrument.id))
            options.append(instrument);
    }
    return options;
}

QList<Instrument> AppState::unavailableInstruments() const
{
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
    return MenuBarText::tickerSegments(m_quotes, unavailableInstruments());
}

QString AppState::menuBarTickerText() const
{
    return MenuBarText::tickerText(menuBarTickerSegments());
}

bool AppState::isQuoteTickerScrollActive() const
{
    return m_quoteTickerScrollEnabled && !menuBarTickerText().isEmpty();
}

// --- Headline and ticker -------------------------------------------------------------------------

void AppState::rebuildSummary()
{
    assign(m_summary, MenuBarText::summary(m_quotes, m_headlineInstrumentID), &AppState::summaryChanged);
}

void AppState::chooseHeadline(const QString& instrumentID)
{
    setHeadlineInstrumentID(instrumentID);
    persist();
    rebuildSummary();
}

void AppState::setQuoteTickerScrollEnabled(bool enabled)
{
    assign(m_quoteTickerScrollEnabled, enabled, &AppState::quoteTickerScrollEnabledChanged);
    setQuoteTickerScrollOffset(0);
    m_lastTickerAdvanceAt.reset();
    persist();
    // Scrolling starts at the next step rather than after the current one-second wait.
    if (enabled)
        m_tickerSleep->wake();
}

void AppState::setQuoteStripShown(bool shown)
{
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
    m_quoteStripShownByDefault = shown;
    if (before != quoteStripShown()) {
        Q_EMIT quoteStripShownChanged();
        Q_EMIT changed();
    }
}

void AppState::setQuoteTickerWidth(double width)
{
    assign(m_quoteTickerWidth, PreferenceSchema::clampedQuoteTickerWidth(width),
           &AppState::quoteTickerWidthChanged);
    persist();
}

void AppState::setQuoteTickerWrapLength(double length)
{
    m_quoteTickerWrapLength = (std::isfinite(length) && length >= 1) ? length : 10000;
    if (m_quoteTickerScrollOffset >= m_quoteTickerWrapLength)
        setQuoteTickerScrollOffset(std::fmod(m_quoteTickerScrollOffset, m_quoteTickerWrapLength));
}

void AppState::setQuoteTickerDrawn(bool drawn)
{
    if (drawn == m_quoteTickerDrawn)
        return;
    m_quoteTickerDrawn = drawn;
    if (drawn)
        m_tickerSleep->wake();
}

void AppState::advanceQuoteTicker()
{
    if (!isQuoteTickerScrollActive()) {
        setQuoteTickerScrollOffset(0);
        m_lastTickerAdvanceAt.reset();
        return;
    }
    const QDateTime now = m_dependencies.clock();
    const double elapsed =
        m_lastTickerAdvanceAt ? static_cast<double>(m_lastTickerAdvanceAt->msecsTo(now)) / 1000.0 : 0.0;
    m_lastTickerAdvanceAt = now;
    const double step = elapsed <= 0 ? 0.0 : std::min(elapsed, 0.05) * 34;
    setQuoteTickerScrollOffset(std::fmod(m_quoteTickerScrollOffset + step, m_quoteTickerWrapLength));
}

// --- Selection and search ------------------------------------------------------------------------

void AppState::addInstrument(Instrument instrument)
{
    // The selection stays within what the service accepts in its header.
    QSet<QString> wanted = m_selectedInstrumentIDs;
    wanted.insert(instrument.id);
    if (!ServiceLimits::isSendableInstrumentID(instrument.id)) {
        setLastError(QString::fromLatin1(instrumentNotAddableMessage));
        return;
    }
    if (ServiceLimits::boundedSelection(wanted).size() != wanted.size()) {
        setLastError(QString::fromLatin1(selectionFullMessage));
        return;
    }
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

    QList<Instrument> results = m_symbolSearchResults;
    results.removeIf([&](const Instrument& result) { return result.id == instrument.id; });
    setSymbolSearchResults(results);

    if (m_headlineInstrumentID.isEmpty() || !m_selectedInstrumentIDs.contains(m_headlineInstrumentID))
        setHeadlineInstrumentID(instrument.id);

    persist();
    rebuildSummary();
    ++m_refreshRevision;
    startRefresh();
}

void AppState::removeInstrument(const QString& instrumentID)
{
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

    if (!m_selectedInstrumentIDs.contains(m_headlineInstrumentID))
        setHeadlineInstrumentID(IdentifierOrder::smallest(m_selectedInstrumentIDs));

    persist();
    rebuildSummary();
    ++m_refreshRevision;
    startRefresh();
}

bool AppState::isSearchableQuery(const QString& query)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, query.trimmed());
    qsizetype characters = 0;
    while (characters < 2 && finder.toNextBoundary() != -1)
        ++characters;
    return characters >= 2;
}

QCoro::Task<> AppState::searchSymbols(QString query)
{
    if (m_isQuittingForInstall)
        co_return;
    const std::weak_ptr<void> alive = lifetime();
    const QString trimmed = query.trimmed();
    // Any answer still on its way belongs to a query the user no longer sees.
    const qint64 generation = ++m_symbolSearchGeneration;
    if (!isSearchableQuery(trimmed)) {
        setSymbolSearchResults({});
        setLastSymbolSearchQuery(QString());
        co_return;
    }
    m_lastSymbolSearchMatchedNothing = false;
    assign(m_symbolSearchError, std::optional<QString>(), &AppState::symbolSearchErrorChanged);
    setLastError(std::nullopt);
    setLastSymbolSearchQuery(trimmed);
    setIsSearchingSymbols(true);
    ++m_symbolSearchesInFlight;

    std::optional<QList<Instrument>> results;
    QString failure;
    try {
        results = co_await m_provider->searchSymbols(serverBaseURL(), m_installID, trimmed);
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    if (alive.expired())
        co_return;

    --m_symbolSearchesInFlight;
    if (generation == m_symbolSearchGeneration) {
        if (results) {
            m_lastSymbolSearchMatchedNothing = results->isEmpty();
            results->removeIf(
                [&](const Instrument& result) { return m_selectedInstrumentIDs.contains(result.id); });
            setSymbolSearchResults(*results);
            setLastError(std::nullopt);
        } else {
            assign(m_symbolSearchError, std::optional<QString>(failure), &AppState::symbolSearchErrorChanged);
            setLastError(failure);
        }
    }
    if (m_symbolSearchesInFlight == 0)
        setIsSearchingSymbols(false);
}

// --- Price alerts --------------------------------------------------------------------------------

void AppState::addPriceAlert(const QString& instrumentID, PriceAlertDirection direction,
                             const QString& targetPriceText)
{
    QString normalized = targetPriceText;
    normalized.remove(u'$');
    normalized.remove(u',');
    normalized = normalized.trimmed();
    const std::optional<double> target = PriceParsing::parseCDouble(normalized);
    // A target that is not finite could not be stored, so it is refused like any other bad price.
    // A refusal is the form's error, shown beside it; the feed's error stays as it is.
    if (!target || !std::isfinite(*target) || !(*target > 0)) {
        assign(m_priceAlertFormError, std::optional<QString>(tr(invalidAlertPriceMessage)),
               &AppState::priceAlertFormErrorChanged);
        return;
    }
    const bool known =
        std::any_of(m_instruments.cbegin(), m_instruments.cend(),
                    [&](const Instrument& instrument) { return instrument.id == instrumentID; });
    if (!known) {
        assign(m_priceAlertFormError, std::optional<QString>(tr(alertInstrumentMissingMessage)),
               &AppState::priceAlertFormErrorChanged);
        return;
    }
    assign(m_priceAlertFormError, std::optional<QString>(), &AppState::priceAlertFormErrorChanged);
    QList<PriceAlert> alerts = m_priceAlerts;
    alerts.append(PriceAlert{newIdentifier(), instrumentID, direction, *target});
    setPriceAlerts(alerts);
    persist();
    if (m_notificationCenter)
        m_notificationCenter->requestAuthorization();
}

void AppState::removePriceAlert(const PriceAlert& alert)
{
    QList<PriceAlert> alerts = m_priceAlerts;
    alerts.removeIf([&](const PriceAlert& existing) { return existing.id == alert.id; });
    setPriceAlerts(alerts);
    persist();
}

std::optional<Instrument> AppState::instrument(const PriceAlert& alert) const
{
    for (const Instrument& instrument : m_instruments) {
        if (instrument.id == alert.instrumentID)
            return instrument;
    }
    return std::nullopt;
}

void AppState::evaluatePriceAlerts(const QHash<QString, double>& previousPrices)
{
    for (const QuoteSnapshot& quote : std::as_const(m_quotes)) {
        const auto found = previousPrices.constFind(quote.instrument.id);
        if (found == previousPrices.constEnd())
            continue;
        const double previous = *found;
        const double current = quote.price;
        for (const PriceAlert& alert : std::as_const(m_priceAlerts)) {
            if (alert.instrumentID != quote.instrument.id)
                continue;
            const bool crossed = alert.direction == PriceAlertDirection::Above
                                     ? (previous < alert.targetPrice && current >= alert.targetPrice)
                                     : (previous > alert.targetPrice && current <= alert.targetPrice);
            if (crossed)
                sendPriceAlertNotification(alert, quote);
        }
    }
}

void AppState::sendPriceAlertNotification(const PriceAlert& alert, const QuoteSnapshot& quote)
{
    if (!m_notificationCenter)
        return;
    const QString title = PriceAlertDirections::lineText(quote.instrument.symbol, alert.direction,
                                                         MenuBarText::priceText(alert.targetPrice));
    const QString body = tr("%1 is now %2.").arg(quote.instrument.name, MenuBarText::priceText(quote.price));
    const QString identifier = u"price-alert-"_s + alert.id + u'-' +
                               QString::number(m_dependencies.clock().toMSecsSinceEpoch() / 1000);
    m_notificationCenter->post(identifier, title, body);
}

// --- Updates -------------------------------------------------------------------------------------

QCoro::Task<> AppState::checkForUpdatesAutomaticallyIfNeeded()
{
    if (m_isQuittingForInstall)
        co_return;
    const QDateTime now = m_dependencies.clock();
    const std::optional<QDateTime> last = m_store->lastAutomaticUpdateCheckAt();
    // A stored time in the future (the clock was set back) also waits a day from that time.
    if (last && last->msecsTo(now) < static_cast<qint64>(automaticUpdateIntervalSeconds * 1000))
        co_return;
    // Stored before asking, so that a failed or unreachable check also counts as the day's check.
    m_store->setLastAutomaticUpdateCheckAt(now);
    m_store->sync();
    co_await checkForUpdates(UpdateCheckSource::Automatic);
}

QCoro::Task<> AppState::checkForUpdatesManually()
{
    if (m_isQuittingForInstall)
        co_return;
    if (canCheckForUpdatesManually()) {
        setUpdateMessage(tr("Checking for an update..."));
        // The cooldown starts when the check starts, whatever its outcome.
        m_store->setLastManualUpdateCheckAt(m_dependencies.clock());
        m_store->sync();
        co_await checkForUpdates(UpdateCheckSource::Manual);
        co_return;
    }
    if (const std::optional<QDateTime> available = manualUpdateCheckAvailableAt())
        setUpdateMessage(tr("Try again after %1.").arg(updateTimeText(*available)));
}

QCoro::Task<> AppState::checkForUpdates(UpdateCheckSource source)
{
    if (m_isQuittingForInstall)
        co_return;
    const std::weak_ptr<void> alive = lifetime();
    setIsCheckingForUpdates(true);
    const QString version = currentVersion();
    const qint64 build = currentBuild();

    std::optional<UpdateResponse> response;
    QString failure;
    bool nothingPublished = false;
    try {
        response = co_await m_updateChecker->fetchUpdate(serverBaseURL(), version, build);
        nothingPublished = !response;
    } catch (const DecodingError& error) {
        failure = error.description() + u" ("_s + error.detail() + u')';
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    if (alive.expired())
        co_return;

    if (!response && !nothingPublished) {
        if (source == UpdateCheckSource::Manual) {
            qCWarning(lcUpdate).noquote() << u"Quayline update check failed: %1"_s.arg(failure);
            setUpdateMessage(tr("Couldn’t check for updates right now. Try again later."));
        }
        setIsCheckingForUpdates(false);
        co_return;
    }

    // With no build published at all, the running one is the newest.
    if (nothingPublished ||
        !VersionOrder::isNewer(response->latestBuild, response->latestVersion, build, version)) {
        if (source == UpdateCheckSource::Manual) {
            m_pendingUpdate.reset();
            setUpdateDownloadURL(std::nullopt);
            setUpdateMessage(tr("You’re up to date."));
        }
        setIsCheckingForUpdates(false);
        co_return;
    }

    m_pendingUpdate = std::make_unique<UpdateResponse>(*response);
    setUpdateDownloadURL(std::nullopt);
    setUpdateMessage(tr("Update %1 found. Installing in the background...").arg(response->latestVersion));
    const bool quitting = co_await installUpdate(*response, source);
    // The check stays under way while the application quits for the install script.
    if (alive.expired() || quitting)
        co_return;
    setIsCheckingForUpdates(false);
}

QCoro::Task<bool> AppState::installUpdate(UpdateResponse update, UpdateCheckSource)
{
    const std::weak_ptr<void> alive = lifetime();
    const QString readyMessage =
        tr("Update %1 is ready. Use Download Update to install it.").arg(update.latestVersion);
    if (updatesComeFromSystemPackages()) {
        // The package manager replaces this copy; the application only tells that there is more.
        setUpdateMessage(
            tr("Update %1 is available from your system’s package manager.").arg(update.latestVersion));
        co_return false;
    }
    if (!canInstallUpdatesInPlace()) {
        setUpdateDownloadURL(update.downloadUrl);
        setUpdateMessage(
            tr("Update %1 is available. Install Quayline %2 to update automatically.")
                .arg(update.latestVersion, m_dependencies.updateInstall.tools.installLocationText));
        co_return false;
    }
    // Any value, even an empty one, means the application runs in a sandbox.
    if (m_dependencies.environment().contains(u"APP_SANDBOX_CONTAINER_ID"_s)) {
        setUpdateDownloadURL(update.downloadUrl);
        setUpdateMessage(readyMessage);
        co_return false;
    }

    setIsInstallingUpdate(true);
    setUpdateMessage(tr("Installing update %1 in the background...").arg(update.latestVersion));
    const UpdateInstallSetup& setup = m_dependencies.updateInstall;
    const QString bundlePath = m_dependencies.identity.bundlePath;
    const QString bundleIdentifier = m_dependencies.identity.bundleIdentifier.isEmpty()
                                         ? u"app.peltra.macos"_s
                                         : m_dependencies.identity.bundleIdentifier;
    const qint64 processIdentifier = setup.processIdentifier ? setup.processIdentifier() : 0;

    std::exception_ptr failure;
    QString scriptPath;
    try {
        scriptPath = co_await m_updateInstaller->prepareInstallScript(update, bundlePath, bundleIdentifier,
                                                                      processIdentifier);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return false;

    if (!failure) {
        if (setup.startDetached && setup.startDetached(setup.tools.shell, {scriptPath})) {
            // The script takes over once this process has ended; nothing else starts from here on.
            m_isQuittingForInstall = true;
            cancelTasks();
            if (setup.quitApplication)
                setup.quitApplication();
            co_return true;
        }
        failure = std::make_exception_ptr(AppError(u"Cannot start "_s + setup.tools.shell));
        QDir(QFileInfo(scriptPath).absolutePath()).removeRecursively();
    }

    setIsInstallingUpdate(false);
    setUpdateDownloadURL(update.downloadUrl);
    qCWarning(lcUpdate).noquote() << u"Quayline update install failed: %1"_s.arg(
        UpdateInstallError::logDescription(failure));
    setUpdateMessage(readyMessage);
    co_return false;
}

bool AppState::canInstallUpdatesInPlace() const
{
    return UpdateInstaller::canInstallInPlace(m_dependencies.updateInstall.tools,
                                              m_dependencies.identity.bundlePath,
                                              m_dependencies.environment().value(u"HOME"_s));
}

QString AppState::currentVersion() const
{
    return m_dependencies.identity.version.value_or(u"0"_s);
}

qint64 AppState::currentBuild() const
{
    return VersionOrder::parseBuild(m_dependencies.identity.build.value_or(u"0"_s));
}

QString AppState::updateTimeText(const QDateTime& when)
{
    return QLocale().toString(when.toLocalTime().time(), QLocale::ShortFormat);
}

bool AppState::canCheckForUpdatesManually() const
{
    const std::optional<QDateTime> last = m_store->lastManualUpdateCheckAt();
    return !last || last->secsTo(m_dependencies.clock()) >= manualUpdateCooldownSeconds;
}

std::optional<QDateTime> AppState::manualUpdateCheckAvailableAt() const
{
    const std::optional<QDateTime> last = m_store->lastManualUpdateCheckAt();
    if (!last)
        return std::nullopt;
    const QDateTime available = last->addSecs(static_cast<qint64>(manualUpdateCooldownSeconds));
    if (available > m_dependencies.clock())
        return available;
    return std::nullopt;
}

QString AppState::versionDisplay() const
{
    return tr("%1 (%2)").arg(m_dependencies.identity.version.value_or(tr("Dev")),
                             m_dependencies.identity.build.value_or(tr("local")));
}
