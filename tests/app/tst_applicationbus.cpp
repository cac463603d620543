// The application's object on a private session bus, read as a panel integration reads it: the typed
// records and ticker settings, their change announcements, the headline step, and the shipped
// introspection file against what the object really offers.

#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "app/ApplicationBus.h"
#include "app/ApplicationShell.h"
#include "format/QuoteText.h"
#include "state/AppState.h"
#include "status/StatusCommand.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QXmlStreamReader>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// The standard interface through which GetAll is called and PropertiesChanged arrives.
const QString propertiesInterface = u"org.freedesktop.DBus.Properties"_s;

// Alpha's close is 100 and its price is the argument, so the tests move only Alpha by swapping
// m_body and refreshing. Gamma is selected but has no quote, so it gets no quote record.
QByteArray body(const QByteArray& alphaPrice)
{
    // Alpha rose against its close, Beta fell, Gamma is selected but has no quote.
    return Wire::bootstrap(
        {Wire::instrument(u"aaa"_s, u"Alpha"_s), Wire::instrument(u"bbb"_s, u"Beta"_s),
         Wire::instrument(u"ccc"_s, u"Gamma"_s)},
        {Wire::quote(u"aaa"_s, alphaPrice, "100", u"Alpha"_s), Wire::quote(u"bbb"_s, "9", "10", u"Beta"_s)},
        {u"aaa"_s, u"bbb"_s, u"ccc"_s});
}

// A value as a client receives it: container types arrive as a QDBusArgument.
QList<QVariantMap> records(const QVariant& value)
{
    // The property holds an array of dictionaries, which the client sees as a QDBusArgument.
    // qdbus_cast demarshals it so it can be compared with plain QVariantMaps.
    return qdbus_cast<QList<QVariantMap>>(value.value<QDBusArgument>());
}

QVariantMap quoteRecord(const QString& id, const QString& symbol, const QString& name, const QString& price,
                        const QString& change, const QString& direction)
{
    // Exactly the six keys a quote record has when no position is held; QCOMPARE fails on any
    // extra or missing key.
    return {{u"id"_s, id},       {u"symbol"_s, symbol}, {u"name"_s, name},
            {u"price"_s, price}, {u"change"_s, change}, {u"direction"_s, direction}};
}

// The part of GNOME Shell's org.gnome.Shell.Extensions that the application uses.
class StandInGnomeShell : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.Extensions")
public:
    // Sent as a double in the reply; EnableExtension sets it to 1.
    double state = 2; // disabled
    // Counts GetExtensionInfo calls, so a test can wait until a new shell has asked.
    int queries = 0;
    QStringList enabled;

public Q_SLOTS:
    // Answers any uuid with the current state and echoes the uuid back.
    QVariantMap GetExtensionInfo(const QString& uuid)
    {
        ++queries;
        return {{u"uuid"_s, uuid}, {u"state"_s, state}};
    }
    // Records the uuid and flips the state, so the next query sees the extension on.
    bool EnableExtension(const QString& uuid)
    {
        enabled.append(uuid);
        state = 1;
        return true;
    }
};

// (kind, name, signature, access) of every property and method argument of `interface` in an
// introspection document, annotations aside.
QStringList members(const QString& xml, const QString& interface)
{
    QStringList found;
    QXmlStreamReader reader(xml);
    bool inside = false;
    QString method;
    while (!reader.atEnd()) {
        reader.readNext();
        const auto attributes = reader.attributes();
        // Tracks whether the reader is inside the wanted interface; elements of other interfaces
        // are skipped.
        if (reader.isStartElement() && reader.name() == u"interface"_s)
            inside = attributes.value(u"name"_s) == interface;
        else if (reader.isEndElement() && reader.name() == u"interface"_s)
            inside = false;
        if (!inside || !reader.isStartElement())
            continue;
        if (reader.name() == u"property"_s) {
            found.append(u"property %1 %2 %3"_s.arg(attributes.value(u"name"_s), attributes.value(u"type"_s),
                                                    attributes.value(u"access"_s)));
        } else if (reader.name() == u"method"_s || reader.name() == u"signal"_s) {
            // Argument lines carry the name of the last method or signal seen, so sorting still
            // pairs each argument with its member.
            method = attributes.value(u"name"_s).toString();
            found.append(reader.name().toString() + u' ' + method);
        } else if (reader.name() == u"arg"_s) {
            // Argument names are left out, so only types and directions must match. Signal
            // arguments have no direction attribute and give an empty field on both sides.
            found.append(u"  arg of %1 %2 %3"_s.arg(method, attributes.value(u"type"_s),
                                                    attributes.value(u"direction"_s)));
        }
    }
    return found;
}
} // namespace

// Each test gets fresh preferences, a local server and an ApplicationShell that holds the bus
// name. The client connection and its PropertiesChanged subscription are made once and serve every
// shell.
class TestApplicationBus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void typedRecordsForPanels();
    void changesAnnouncedAsTheyHappen();
    void risingColourAndPositionsReachPanels();
    void stepHeadlineWraps_data();
    void stepHeadlineWraps();
    void introspectionMatchesShippedFile();
    void gnomeShellExtensionOfferedOnce();

public Q_SLOTS:
    // Public slot, so that the string-based SLOT connection to the client connection can reach it.
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);

private:
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments = {});
    QVariantMap allProperties();

    std::unique_ptr<TemporaryPreferences> m_preferences;
    std::unique_ptr<LocalHttpServer> m_server;
    // The bootstrap answer; the handler reads it at each request, so a test changes it before a
    // refresh.
    QByteArray m_body;
    std::unique_ptr<ApplicationShell> m_shell;
    // Empty until initTestCase connects it.
    QDBusConnection m_client{QString()};
    QString m_name;
    // Changed-property maps of the application's interface, in arrival order; init clears them
    // after start-up.
    QList<QVariantMap> m_announcements;
};

void TestApplicationBus::initTestCase()
{
    // Without a session bus there is nothing to test against.
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("No session bus; run under dbus-run-session.");
    QCoreApplication::setApplicationName(u"Quayline"_s);
    // The client on a connection of its own, as a panel would be.
    m_client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"panel-client"_s);
    QVERIFY(m_client.isConnected());
    m_name = ApplicationBus::serviceName(AppIdentity::current());
    // The subscription names the service and path, not a connection, so it keeps matching as each
    // new shell claims the name.
    QVERIFY(m_client.connect(m_name, ApplicationBus::objectPath(m_name), propertiesInterface,
                             u"PropertiesChanged"_s, this,
                             SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
}

void TestApplicationBus::init()
{
    m_preferences = std::make_unique<TemporaryPreferences>();
    m_server = std::make_unique<LocalHttpServer>();
    m_body = body("101");
    // Only the bootstrap path answers with data; every other target gets a 404.
    m_server->setHandler([this](const LocalHttpServer::Request& request) {
        if (request.target.startsWith("/api/v1/app/bootstrap"))
            return LocalHttpServer::Response{200, m_body};
        return LocalHttpServer::Response{404, "{}"};
    });
    m_shell = std::make_unique<ApplicationShell>(testDependencies(*m_preferences, m_server->baseURL()),
                                                 ApplicationShell::Options{});
    // Waits for the first bootstrap, so every test starts with Alpha at 101 and Beta at 9.
    QTRY_VERIFY(!m_shell->state().quotes().isEmpty());
    // The name is claimed only once quotes exist, and the announcements so far are then dropped,
    // so each test sees only its own changes.
    QVERIFY(m_shell->claimBusName(m_name));
    m_announcements.clear();
}

void TestApplicationBus::cleanup()
{
    // The shell goes first, before the server and preferences it was built with.
    m_shell.reset();
    m_server.reset();
    m_preferences.reset();
}

void TestApplicationBus::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                           const QStringList& invalidated)
{
    Q_UNUSED(invalidated);
    // Keeps only announcements for the application's own interface.
    if (interface == QLatin1StringView(ApplicationBus::interfaceName))
        m_announcements.append(changed);
}

QDBusMessage TestApplicationBus::call(const QString& interface, const QString& method,
                                      const QVariantList& arguments)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(m_name, ApplicationBus::objectPath(m_name), interface, method);
    message.setArguments(arguments);
    // The object answers from this thread: wait with the event loop running.
    QDBusPendingCallWatcher watcher(m_client.asyncCall(message, 5000));
    // The reply may already be in when asyncCall returns. Otherwise the spy's wait runs the event
    // loop; its 6 s outlasts the 5 s call timeout, so an unanswered call ends as an error reply.
    if (!watcher.isFinished()) {
        QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
        finished.wait(6000);
    }
    return watcher.reply();
}

QVariantMap TestApplicationBus::allProperties()
{
    const QDBusMessage reply =
        call(propertiesInterface, u"GetAll"_s, {QString::fromLatin1(ApplicationBus::interfaceName)});
    // An error or an empty reply gives an empty map, so the checks fail rather than read a missing
    // argument.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qdbus_cast<QVariantMap>(reply.arguments().constFirst().value<QDBusArgument>());
}

void TestApplicationBus::typedRecordsForPanels()
{
    const QVariantMap properties = allProperties();
    // The version must arrive typed as uint, not merely be convertible to it.
    QCOMPARE(properties.value(u"InterfaceVersion"_s).metaType(), QMetaType::fromType<uint>());
    QCOMPARE(properties.value(u"InterfaceVersion"_s).toUInt(), 3u);
    // 101 against 100 is +1.00% with an up triangle, and 9 against 10 is -10.00% with a down
    // triangle.
    const QList<QVariantMap> expectedQuotes{
        quoteRecord(u"aaa"_s, u"AAA"_s, u"Alpha"_s, QuoteText::priceText(101), u"\u25B2 +1.00%"_s, u"up"_s),
        quoteRecord(u"bbb"_s, u"BBB"_s, u"Beta"_s, QuoteText::priceText(9), u"\u25BC -10.00%"_s, u"down"_s),
    };
    QCOMPARE(records(properties.value(u"QuoteRecords"_s)), expectedQuotes);

    // The ticker's segments carry each part's own direction; an instrument without a quote says
    // "updating" after the quoted ones.
    const QList<QVariantMap> segments = records(properties.value(u"TickerSegments"_s));
    // The two quoted instruments come first, then Gamma.
    QCOMPARE(segments.size(), 3);
    QCOMPARE(segments.at(0).value(u"value"_s).toString(), QuoteText::priceText(101));
    QCOMPARE(segments.at(0).value(u"detailDirection"_s).toString(), u"up"_s);
    QCOMPARE(segments.at(1).value(u"detail"_s).toString(), u"\u25BC -10.00%"_s);
    QCOMPARE(segments.at(1).value(u"detailDirection"_s).toString(), u"down"_s);
    QCOMPARE(segments.at(2), (QVariantMap{{u"symbol"_s, u"CCC"_s},
                                          {u"value"_s, u"updating"_s},
                                          {u"valueDirection"_s, u"flat"_s},
                                          {u"detail"_s, QString()},
                                          {u"detailDirection"_s, u"flat"_s}}));

    // Defaults: the ticker is off and 120 wide.
    QCOMPARE(properties.value(u"TickerEnabled"_s), QVariant(false));
    QCOMPARE(properties.value(u"TickerWidth"_s), QVariant(120u));
    QCOMPARE(properties.value(u"TickerSpeed"_s).metaType(), QMetaType::fromType<double>());
    QVERIFY(properties.value(u"TickerSpeed"_s).toDouble() > 0);
    // The version 1 properties stay as they were.
    QCOMPARE(properties.value(u"Symbol"_s).toString(), u"AAA"_s);
    // The version 1 quote list keeps its array-of-string-arrays signature.
    QCOMPARE(properties.value(u"Quotes"_s).value<QDBusArgument>().currentSignature(), u"aas"_s);
}

void TestApplicationBus::changesAnnouncedAsTheyHappen()
{
    // Alpha at 99 is below its close of 100, so the headline direction turns down.
    m_body = body("99");
    runTask(m_shell->state().refresh());
    QTRY_VERIFY(!m_announcements.isEmpty());
    QVariantMap changed = m_announcements.takeLast();
    QCOMPARE(changed.value(u"Direction"_s).toString(), u"down"_s);
    const QList<QVariantMap> quotes = records(changed.value(u"QuoteRecords"_s));
    QCOMPARE(quotes.size(), 2);
    QCOMPARE(quotes.at(0).value(u"price"_s).toString(), QuoteText::priceText(99));
    QCOMPARE(quotes.at(0).value(u"direction"_s).toString(), u"down"_s);
    // Unchanged values are not announced again.
    QVERIFY(!changed.contains(u"TickerEnabled"_s));

    m_shell->state().setQuoteTickerScrollEnabled(true);
    // The width 200.4 reaches panels as the whole number 200.
    m_shell->state().setQuoteTickerWidth(200.4);
    QTRY_VERIFY(!m_announcements.isEmpty());
    changed = m_announcements.takeLast();
    QCOMPARE(changed.value(u"TickerEnabled"_s), QVariant(true));
    QCOMPARE(changed.value(u"TickerWidth"_s), QVariant(200u));
    // A settings change does not resend the quote records.
    QVERIFY(!changed.contains(u"QuoteRecords"_s));
}

void TestApplicationBus::risingColourAndPositionsReachPanels()
{
    // Defaults: rising is green, and with no positions there are no portfolio totals.
    QCOMPARE(allProperties().value(u"RisingColour"_s).toString(), u"green"_s);
    QCOMPARE(records(allProperties().value(u"PortfolioTotals"_s)), QList<QVariantMap>());
    AppState& state = m_shell->state();
    state.displayStyle().setRisingColour(RisingColour::Red);
    QVERIFY(state.positions().set(u"aaa"_s, u"2"_s, QString()));
    QTRY_VERIFY(!m_announcements.isEmpty());
    const QVariantMap properties = allProperties();
    QCOMPARE(properties.value(u"RisingColour"_s).toString(), u"red"_s);
    // Alpha at 101 against 100: held twice, it gained 2.
    const QList<QVariantMap> quotes = records(properties.value(u"QuoteRecords"_s));
    // 2 × 101 = 202 for the value and 2 × (101 − 100) = 2 for the day change.
    QCOMPARE(quotes.at(0).value(u"value"_s).toString(), QuoteText::amountText(202, u"USD"_s));
    QCOMPARE(quotes.at(0).value(u"dayChange"_s).toString(), QuoteText::signedAmountText(2, u"USD"_s));
    QCOMPARE(quotes.at(0).value(u"dayChangeDirection"_s).toString(), u"up"_s);
    // Beta has no position, so its record has no value key.
    QVERIFY(!quotes.at(1).contains(u"value"_s));
    const QList<QVariantMap> totals = records(properties.value(u"PortfolioTotals"_s));
    QCOMPARE(totals.size(), 1);
    QCOMPARE(totals.first().value(u"value"_s).toString(), QuoteText::amountText(202, u"USD"_s));
    QCOMPARE(totals.first().value(u"direction"_s).toString(), u"up"_s);
    // What the status bars print takes the colours the other way round.
    QCOMPARE(StatusCommand::trendColor(u"up"_s, properties.value(u"RisingColour"_s).toString()),
             StatusCommand::trendColor(u"down"_s));
    // The JSON rendering of the same properties carries the colour, the one portfolio total and
    // each quote's day-change direction.
    const QJsonObject json =
        QJsonDocument::fromJson(StatusCommand::render(properties, StatusCommand::Format::Json).toUtf8())
            .object();
    QCOMPARE(json.value(u"risingColour"_s).toString(), u"red"_s);
    QCOMPARE(json.value(u"portfolio"_s).toArray().size(), 1);
    QCOMPARE(json.value(u"quotes"_s).toArray().at(0).toObject().value(u"dayChangeDirection"_s).toString(),
             u"up"_s);
}

void TestApplicationBus::stepHeadlineWraps_data()
{
    // Each step is a separate call, starting from Alpha over the two quoted instruments. A step of
    // 3 lands where a step of 1 does, and two single steps return to AAA.
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("down one") << QList<int>{1} << u"BBB"_s;
    QTest::newRow("up from the first wraps to the last") << QList<int>{-1} << u"BBB"_s;
    QTest::newRow("down past the last wraps to the first") << QList<int>{1, 1} << u"AAA"_s;
    QTest::newRow("a wheel of three notches") << QList<int>{3} << u"BBB"_s;
}

void TestApplicationBus::stepHeadlineWraps()
{
    QFETCH(QList<int>, steps);
    QFETCH(QString, symbol);
    for (int step : steps)
        QCOMPARE(call(QString::fromLatin1(ApplicationBus::interfaceName), u"StepHeadline"_s, {step}).type(),
                 QDBusMessage::ReplyMessage);
    // The shell's summary changes at once, but the bus property may need turns of the event loop,
    // hence the QTRY.
    QCOMPARE(m_shell->state().summary().prefix.trimmed(), symbol);
    QTRY_COMPARE(allProperties().value(u"Symbol"_s).toString(), symbol);
}

void TestApplicationBus::introspectionMatchesShippedFile()
{
    // The live object's introspection is compared with the file that QUAYLINE_INTERFACE_XML names.
    const QDBusMessage reply = call(u"org.freedesktop.DBus.Introspectable"_s, u"Introspect"_s);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QFile shipped(QStringLiteral(QUAYLINE_INTERFACE_XML));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QString interface = QString::fromLatin1(ApplicationBus::interfaceName);
    const QStringList offered = members(reply.arguments().constFirst().toString(), interface);
    QVERIFY(offered.contains(u"method StepHeadline"_s));
    QStringList documented = members(QString::fromUtf8(shipped.readAll()), interface);
    // The counts are compared first, so a missing or extra member fails with a clear count.
    QCOMPARE(documented.size(), offered.size());
    // Order aside: each argument line names its method.
    QStringList sortedOffered = offered;
    sortedOffered.sort();
    documented.sort();
    QCOMPARE(documented, sortedOffered);
}

void TestApplicationBus::gnomeShellExtensionOfferedOnce()
{
    m_shell.reset();
    StandInGnomeShell gnomeShell;
    QDBusConnection shellConnection =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"gnome-shell"_s);
    QVERIFY(
        shellConnection.registerObject(u"/org/gnome/Shell"_s, &gnomeShell, QDBusConnection::ExportAllSlots));
    QVERIFY(shellConnection.registerService(u"org.gnome.Shell"_s));
    const auto startUnderGnome = [&](const std::shared_ptr<RecordingNotifier>& notifier) {
        AppStateDependencies dependencies = testDependencies(*m_preferences, m_server->baseURL(), notifier);
        // The desktop variable names GNOME, and the API base URL still points at the local server.
        dependencies.environment =
            environmentWith({{u"QUAYLINE_API_BASE_URL"_s, m_server->baseURL().toString()},
                             {u"XDG_CURRENT_DESKTOP"_s, u"ubuntu:GNOME"_s}});
        // Counting from before the start lets the wait pass only on this shell's own query.
        const int queries = gnomeShell.queries;
        m_shell = std::make_unique<ApplicationShell>(std::move(dependencies), ApplicationShell::Options{});
        QTRY_VERIFY(gnomeShell.queries > queries);
        // The answer is handled in the turn of the event loop that receives it.
        QCoreApplication::processEvents();
    };

    // Installed but off: one notification, whose click turns the extension on; the strip, shown
    // by default where there is no tray, then goes.
    auto notifier = std::make_shared<RecordingNotifier>();
    startUnderGnome(notifier);
    QTRY_COMPARE(notifier->posted.size(), 1);
    QCOMPARE(notifier->posted.constFirst().identifier,
             QString::fromLatin1(ApplicationShell::shellExtensionOfferIdentifier));
    QVERIFY(m_shell->state().quoteStripShown());
    Q_EMIT notifier->activated(notifier->posted.constFirst().identifier);
    QTRY_COMPARE(gnomeShell.enabled, QStringList{u"quayline@quayline.app"_s});
    QTRY_VERIFY(!m_shell->state().quoteStripShown());

    // Said once: off again at the next start, nothing is shown.
    m_shell.reset();
    // Disabled again, with the same preferences kept, so the first offer must be remembered across
    // shells.
    gnomeShell.state = 2;
    notifier = std::make_shared<RecordingNotifier>();
    startUnderGnome(notifier);
    QVERIFY(notifier->posted.isEmpty());

    // Enabled at start: no strip by default.
    m_shell.reset();
    // Reuses the second start's notifier, which is still empty.
    gnomeShell.state = 1;
    startUnderGnome(notifier);
    QTRY_VERIFY(!m_shell->state().quoteStripShown());
    QVERIFY(notifier->posted.isEmpty());
    m_shell.reset();
    shellConnection.unregisterService(u"org.gnome.Shell"_s);
}

QTEST_MAIN(TestApplicationBus)
#include "tst_applicationbus.moc"
