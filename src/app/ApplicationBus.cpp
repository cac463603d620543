/*
 * Publishes the application state on D-Bus under one service name and object path.
 * ApplicationBusAdaptor exports the properties, each read from a map that properties() builds from
 * AppState. Its slots forward calls to the bus's signals or to AppState::refresh. Changes in
 * AppState start a zero-interval single-shot timer, so publish runs once on the next event-loop
 * pass. publish compares the fresh map with the last one and sends one PropertiesChanged holding
 * only the differing values. claim registers the object before asking for the name, and the
 * destructor releases both only after a successful claim.
 */
#include "app/ApplicationBus.h"

#include "menubar/StatusTextLabel.h"
#include "menubar/TickerAnimation.h"
#include "platform/AppIdentity.h"
#include "state/AppState.h"
#include "status/RunningInstance.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
// Flat, and any value outside the three named cases, both give "flat".
QString directionName(TrendDirection direction)
{
    switch (direction) {
    case TrendDirection::Up:
        return u"up"_s;
    case TrendDirection::Down:
        return u"down"_s;
    case TrendDirection::Flat:
        break;
    }
    return u"flat"_s;
}

// --- Typed records for the panel integrations (interface version 2) -----------------------------
QVariantMap quoteRecord(const QuoteSnapshot& quote, QuoteText::ChangeDisplay display,
                        const std::optional<Position>& position)
{
    // Values are formatted strings rather than numbers, made by the same text helpers as the
    // Quotes list, so panels show what the application shows.
    QVariantMap record{
        {u"id"_s, quote.instrument.id},
        {u"symbol"_s, quote.instrument.symbol},
        {u"name"_s, quote.instrument.name},
        {u"price"_s, QuoteText::priceText(quote.price, quote.instrument)},
        {u"change"_s, QuoteText::dropdownPercentText(quote, display)},
        {u"direction"_s, directionName(quote.dayTrend())},
    };
    // The position's value and day profit or loss, only for an instrument held.
    if (position) {
        const PositionValue value = Positions::valueAt(*position, quote);
        const QString unit = Positions::accountUnit(quote.instrument);
        record.insert(u"value"_s, QuoteText::amountText(value.value, unit));
        // A position with no day change gets an empty dayChange string and a flat direction, not a
        // zero amount.
        record.insert(u"dayChange"_s,
                      value.dayChange ? QuoteText::signedAmountText(*value.dayChange, unit) : QString());
        record.insert(u"dayChangeDirection"_s,
                      directionName(value.dayChange ? trendOf(*value.dayChange) : TrendDirection::Flat));
    }
    return record;
}

QVariantMap portfolioRecord(const PortfolioTotal& total)
{
    // The percent and the day change are optional independently; each one that is missing becomes
    // an empty string.
    const std::optional<double> percent = total.dayChangePercent();
    return {
        {u"unit"_s, total.unit},
        {u"value"_s, QuoteText::amountText(total.value, total.unit)},
        {u"dayChange"_s,
         total.dayChange ? QuoteText::signedAmountText(*total.dayChange, total.unit) : QString()},
        {u"dayChangePercent"_s, percent ? QuoteText::signedPercentText(*percent) : QString()},
        {u"direction"_s, directionName(total.dayChange ? trendOf(*total.dayChange) : TrendDirection::Flat)},
    };
}

QVariantMap tickerSegmentRecord(const MenuBarTickerSegment& segment)
{
    return {
        {u"symbol"_s, segment.leadingText},
        {u"value"_s, segment.valueText},
        {u"valueDirection"_s, directionName(segment.valueTrend)},
        {u"detail"_s, segment.detailText.value_or(QString())},
        {u"detailDirection"_s, directionName(segment.detailTrend)},
    };
}
} // namespace

class ApplicationBusAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.quayline.Quayline")
    Q_PROPERTY(QString Summary READ summary)
    Q_PROPERTY(QString Symbol READ symbol)
    Q_PROPERTY(QString PriceText READ priceText)
    Q_PROPERTY(QString Subtitle READ subtitle)
    Q_PROPERTY(QString Direction READ direction)
    Q_PROPERTY(QString TickerText READ tickerText)
    Q_PROPERTY(QList<QStringList> Quotes READ quotes)
    Q_PROPERTY(QString LastError READ lastError)
    Q_PROPERTY(QString LastRefreshAt READ lastRefreshAt)
    // When the next refresh comes.
    Q_PROPERTY(uint RefreshInterval READ refreshInterval)
    Q_PROPERTY(QString NextRefreshAt READ nextRefreshAt)
    // Interface version 2: typed values for panel integrations.
    Q_PROPERTY(uint InterfaceVersion READ interfaceVersion)
    Q_PROPERTY(QList<QVariantMap> QuoteRecords READ quoteRecords)
    Q_PROPERTY(QList<QVariantMap> TickerSegments READ tickerSegments)
    Q_PROPERTY(bool TickerEnabled READ tickerEnabled)
    Q_PROPERTY(uint TickerWidth READ tickerWidth)
    Q_PROPERTY(double TickerSpeed READ tickerSpeed)
    // Interface version 3. Which colour a rise is drawn in, "green" or "red"; a fall takes the other.
    Q_PROPERTY(QString RisingColour READ risingColour)
    // The positions' totals, one per unit of account.
    Q_PROPERTY(QList<QVariantMap> PortfolioTotals READ portfolioTotals)
public:
    explicit ApplicationBusAdaptor(ApplicationBus* bus)
        : QDBusAbstractAdaptor(bus)
        , m_bus(bus)
    {
        // No signal of ApplicationBus is forwarded to D-Bus by name; changes reach listeners only
        // through publish's PropertiesChanged.
        setAutoRelaySignals(false);
    }

    QString summary() const { return value(u"Summary"_s).toString(); }
    QString symbol() const { return value(u"Symbol"_s).toString(); }
    QString priceText() const { return value(u"PriceText"_s).toString(); }
    QString subtitle() const { return value(u"Subtitle"_s).toString(); }
    QString direction() const { return value(u"Direction"_s).toString(); }
    QString tickerText() const { return value(u"TickerText"_s).toString(); }
    // value<>() gives an empty list when the stored variant holds some other type.
    QList<QStringList> quotes() const { return value(u"Quotes"_s).value<QList<QStringList>>(); }
    QString lastError() const { return value(u"LastError"_s).toString(); }
    QString lastRefreshAt() const { return value(u"LastRefreshAt"_s).toString(); }
    // When the next refresh comes.
    uint refreshInterval() const { return value(u"RefreshInterval"_s).toUInt(); }
    QString nextRefreshAt() const { return value(u"NextRefreshAt"_s).toString(); }
    uint interfaceVersion() const { return value(u"InterfaceVersion"_s).toUInt(); }
    QList<QVariantMap> quoteRecords() const { return value(u"QuoteRecords"_s).value<QList<QVariantMap>>(); }
    QList<QVariantMap> tickerSegments() const
    {
        return value(u"TickerSegments"_s).value<QList<QVariantMap>>();
    }
    bool tickerEnabled() const { return value(u"TickerEnabled"_s).toBool(); }
    uint tickerWidth() const { return value(u"TickerWidth"_s).toUInt(); }
    double tickerSpeed() const { return value(u"TickerSpeed"_s).toDouble(); }
    QString risingColour() const { return value(u"RisingColour"_s).toString(); }
    QList<QVariantMap> portfolioTotals() const
    {
        return value(u"PortfolioTotals"_s).value<QList<QVariantMap>>();
    }

public Q_SLOTS:
    void ShowPanel() { Q_EMIT m_bus->showPanelRequested(); }
    void ShowSettings() { Q_EMIT m_bus->showSettingsRequested(); }
    // Refresh is the only slot that acts on AppState directly; the others emit a signal of the
    // bus.
    void Refresh() { m_bus->m_state.refresh(); }
    // Moves the headline `delta` instruments on (a wheel step over a panel's label).
    void StepHeadline(int delta) { Q_EMIT m_bus->headlineStepRequested(delta); }
    // quitRequested is invoked through the event loop, so this slot returns and D-Bus sends its
    // reply before any receiver starts shutting down.
    void Quit()
    {
        // Answer first, then quit.
        QMetaObject::invokeMethod(m_bus, &ApplicationBus::quitRequested, Qt::QueuedConnection);
    }

private:
    // Each getter rebuilds the whole map, so reading one property costs a full properties() pass.
    // A missing key converts to an empty string or zero.
    QVariant value(const QString& name) const { return m_bus->properties().value(name); }

    ApplicationBus* m_bus;
};

ApplicationBus::ApplicationBus(AppState& state, QDBusConnection connection, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_connection(std::move(connection))
{
    // The list types must be registered with D-Bus before a property of those types can be
    // marshalled.
    qDBusRegisterMetaType<QList<QStringList>>();
    qDBusRegisterMetaType<QList<QVariantMap>>();
    // The adaptor is parented to the bus, which owns and deletes it; registerObject with
    // ExportAdaptors exposes it later.
    new ApplicationBusAdaptor(this);
    m_publishTimer.setSingleShot(true);
    // With interval 0 the timeout comes on the next event-loop pass, so every change signalled
    // before then ends in a single publish.
    m_publishTimer.setInterval(0);
    connect(&m_publishTimer, &QTimer::timeout, this, &ApplicationBus::publish);
    connect(&m_state, &AppState::changed, this, &ApplicationBus::schedulePublish);
    connect(&m_state, &AppState::nextRefreshAtChanged, this, &ApplicationBus::schedulePublish);
    // This handler only records the time and schedules nothing. The new LastRefreshAt goes out
    // with the next publish started by changed or nextRefreshAtChanged.
    connect(&m_state, &AppState::isRefreshingChanged, this, [this] {
        // A refresh that ended without an error is the last refresh.
        if (m_wasRefreshing && !m_state.isRefreshing() && !m_state.lastError())
            m_lastRefreshAt = m_state.dependencies().clock();
        m_wasRefreshing = m_state.isRefreshing();
    });
    // Seeds the baseline, so the first publish sends only what changed after construction rather
    // than the whole map.
    m_published = properties();
}

ApplicationBus::~ApplicationBus()
{
    // A failed claim has already undone its object registration, so only a successful one needs
    // releasing here.
    if (m_registered) {
        m_connection.unregisterService(m_serviceName);
        m_connection.unregisterObject(m_path);
    }
}

QString ApplicationBus::serviceName(const AppIdentity& identity)
{
    return RunningInstance::serviceName(identity);
}

QString ApplicationBus::objectPath(const QString& serviceName)
{
    return RunningInstance::objectPath(serviceName);
}

bool ApplicationBus::claim(const QString& serviceName)
{
    // Fails before touching m_serviceName or m_path, so a bus that is missing or not connected
    // leaves the names unset.
    if (!m_connection.isConnected() || !m_connection.interface())
        return false;
    m_serviceName = serviceName;
    m_path = objectPath(serviceName);
    // The object goes up first so the name never points at a path without an object; if the name
    // is refused, the object is taken down again.
    if (!m_connection.registerObject(m_path, this, QDBusConnection::ExportAdaptors))
        return false;
    // DontQueueService without replacement makes an already held name fail at once, rather than
    // queueing for it or taking it over.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        m_connection.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                  QDBusConnectionInterface::DontAllowReplacement);
    // An invalid reply and any answer other than ServiceRegistered, such as AlreadyOwner or
    // InQueue, count as failure.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_connection.unregisterObject(m_path);
        return false;
    }
    m_registered = true;
    return true;
}

QVariantMap ApplicationBus::properties() const
{
    const MenuBarSummary& summary = m_state.summary();
    QList<QStringList> quotes;
    for (const QuoteSnapshot& quote : m_state.quotes()) {
        // Each Quotes entry is a five-string list: symbol, name, price, change text and direction.
        quotes.append({quote.instrument.symbol, quote.instrument.name,
                       QuoteText::priceText(quote.price, quote.instrument),
                       QuoteText::dropdownPercentText(quote, m_state.displayStyle().changeDisplay()),
                       directionName(quote.dayTrend())});
    }
    QVariantMap values{
        {u"Summary"_s, StatusTextLabel::headlineText(summary)},
        {u"Symbol"_s, summary.prefix.trimmed()},
        {u"PriceText"_s, summary.priceText},
        {u"Subtitle"_s, summary.subtitle},
        {u"Direction"_s, directionName(summary.trend)},
        {u"TickerText"_s, TickerAnimation::of(m_state).text()},
        {u"Quotes"_s, QVariant::fromValue(quotes)},
        {u"LastError"_s, m_state.lastError().value_or(QString())},
        {u"LastRefreshAt"_s, m_lastRefreshAt ? m_lastRefreshAt->toUTC().toString(Qt::ISODate) : QString()},
    };
    // When the next refresh comes, for panels that read the quotes on a timer of their own.
    values.insert(u"RefreshInterval"_s, uint(m_state.refreshSleepDuration().count() / 1000));
    // Times go out in UTC ISO 8601 and as an empty string when unknown, like LastRefreshAt.
    // RefreshInterval above truncates: a count of 90500 gives 90.
    values.insert(u"NextRefreshAt"_s, m_state.nextRefreshAt()
                                          ? m_state.nextRefreshAt()->toUTC().toString(Qt::ISODate)
                                          : QString());
    // The version 2 and 3 values go into the same map, so publish compares them along with the
    // rest.
    addVersion2Properties(values);
    return values;
}

void ApplicationBus::addVersion2Properties(QVariantMap& values) const
{
    // Each quote looks up the position of its instrument; an instrument that is not held gets no
    // value fields.
    QList<QVariantMap> records;
    for (const QuoteSnapshot& quote : m_state.quotes())
        records.append(quoteRecord(quote, m_state.displayStyle().changeDisplay(),
                                   m_state.positions().position(quote.instrument.id)));
    QList<QVariantMap> totals;
    // Totals come from all positions priced at the current quotes, with one record for each unit
    // of account.
    for (const PortfolioTotal& total : Positions::totals(m_state.positions().positions(), m_state.quotes()))
        totals.append(portfolioRecord(total));
    QList<QVariantMap> segments;
    for (const MenuBarTickerSegment& segment : TickerAnimation::of(m_state).segments())
        segments.append(tickerSegmentRecord(segment));
    values.insert(u"InterfaceVersion"_s, interfaceVersion);
    values.insert(u"QuoteRecords"_s, QVariant::fromValue(records));
    values.insert(u"TickerSegments"_s, QVariant::fromValue(segments));
    values.insert(u"TickerEnabled"_s, m_state.quoteTickerScrollEnabled());
    // The width is rounded to a whole number, halves away from zero: 120.5 gives 121.
    values.insert(u"TickerWidth"_s, static_cast<uint>(std::lround(m_state.quoteTickerWidth())));
    values.insert(u"TickerSpeed"_s, TickerAnimation::pointsPerSecond);
    values.insert(u"RisingColour"_s,
                  QuoteDisplayStyle::risingColourName(m_state.displayStyle().risingColour()));
    values.insert(u"PortfolioTotals"_s, QVariant::fromValue(totals));
}

// An active timer is not restarted, so a burst of changes is sent in the pass already scheduled
// rather than being pushed later.
void ApplicationBus::schedulePublish()
{
    // One announcement for all the changes of one refresh.
    if (!m_publishTimer.isActive())
        m_publishTimer.start();
}

void ApplicationBus::publish()
{
    // Compares key by key. A key absent from m_published finds an empty QVariant there, which
    // counts as changed.
    const QVariantMap current = properties();
    QVariantMap changed;
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        if (m_published.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    // The baseline moves on even while unregistered, so a later publish sends only what differs
    // from this state.
    m_published = current;
    if (changed.isEmpty() || !m_registered)
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(m_path, u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s);
    // The arguments are the interface name, the changed values, and an empty list of invalidated
    // names, since every change carries its new value.
    signal << QString::fromLatin1(interfaceName) << changed << QStringList();
    m_connection.send(signal);
}

} // namespace quayline

#include "ApplicationBus.moc"
