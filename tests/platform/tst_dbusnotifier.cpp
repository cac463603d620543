// The desktop notifier against a notification server owned by the test on a private session bus.

#include "platform/linux/DBusNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// Stands in for the desktop's notification server and records every Notify call.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Holds the Notify arguments in the order the notifier sends them, so a test can compare each
    // one.
    struct Call {
        QString appName;
        uint replacesID = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };
    QList<Call> calls;
    // By default the server does not report body-markup; `postsOneNotifyCall` replaces this list
    // for each row.
    QStringList capabilities{u"body"_s, u"actions"_s};

public Q_SLOTS:
    // Exported as a bus method, because the server object is registered with ExportAllSlots.
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& appName, uint replacesID, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
};

uint NotificationServer::Notify(const QString& appName, uint replacesID, const QString& appIcon,
                                const QString& summary, const QString& body, const QStringList& actions,
                                const QVariantMap& hints, int expireTimeout)
{
    // Every call is kept, so a test can count them and then inspect each one.
    calls.append({appName, replacesID, appIcon, summary, body, actions, hints, expireTimeout});
    // Ids that are not list positions, as a server's own counter would give.
    return uint(calls.size()) + 40;
}

// Owns the server's name on the test's bus for its lifetime; the notifier speaks over a connection
// of its own, as another process would.
struct RunningServer {
    // Uses the shared session connection; `registered` stays false if the name or object path is
    // already taken, and tests check it before posting.
    RunningServer()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        registered = bus.registerService(QString::fromLatin1(DBusNotifier::service)) &&
                     bus.registerObject(QString::fromLatin1(DBusNotifier::path), &server,
                                        QDBusConnection::ExportAllSlots);
    }
    // Drops the named client connection as well; a later connectToBus with the same name would
    // otherwise hand back this one.
    ~RunningServer()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QString::fromLatin1(DBusNotifier::path));
        bus.unregisterService(QString::fromLatin1(DBusNotifier::service));
        QDBusConnection::disconnectFromBus(u"notifier-client"_s);
    }
    static QDBusConnection client()
    {
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"notifier-client"_s);
    }
    // Emits one of the server's signals from `bus`, the server's own connection unless given.
    static void emitSignal(const QString& name, const QVariantList& arguments,
                           QDBusConnection bus = QDBusConnection::sessionBus())
    {
        // Signals are sent from the same path and interface the notifier talks to, so only the
        // sender connection and the arguments differ between cases.
        QDBusMessage message = QDBusMessage::createSignal(QString::fromLatin1(DBusNotifier::path),
                                                          QString::fromLatin1(DBusNotifier::interface), name);
        message.setArguments(arguments);
        bus.send(message);
    }

    NotificationServer server;
    bool registered = false;
};

// No icon path and no image data, so only the icon name is sent.
const DBusNotifier::Sender testSender{u"app.quayline.Quayline"_s, QString(), {}};
} // namespace

class TestDBusNotifier : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void postsOneNotifyCall_data();
    void postsOneNotifyCall();
    void defaultActionActivates();
    void missingServerIsIgnored();
    void disconnectedBusIsIgnored();
};

void TestDBusNotifier::initTestCase()
{
    // Every test needs a working session bus to own the server name, so the whole case is skipped
    // without one.
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("No session bus; run under dbus-run-session.");
}

void TestDBusNotifier::postsOneNotifyCall_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("iconPath");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("sentBody");
    QTest::addColumn<bool>("pixels");

    const QStringList plain{u"body"_s, u"actions"_s};
    const QStringList markup{u"body"_s, u"body-markup"_s, u"actions"_s};
    // A server without body-markup gets the body exactly as given.
    QTest::newRow("plain server") << plain << QString() << u"S&P 500 is now $5,120 <up>."_s
                                  << u"S&P 500 is now $5,120 <up>."_s << false;
    // A server that reads markup must get the text escaped, or "S&P" breaks or vanishes.
    QTest::newRow("markup server") << markup << QString() << u"S&P 500 is now $5,120 <up>."_s
                                   << u"S&amp;P 500 is now $5,120 &lt;up&gt;."_s << false;
    // A given icon file is sent as the image-path hint, added to the expected hints further down.
    QTest::newRow("icon file") << plain << u"/opt/Quayline/share/icons/q.png"_s << u"Gold is now $1,512."_s
                               << u"Gold is now $1,512."_s << false;
    // Run from a build tree the icon theme does not have the icon: its pixels go along.
    QTest::newRow("icon pixels") << plain << QString() << u"Gold is now $1,512."_s << u"Gold is now $1,512."_s
                                 << true;
}

void TestDBusNotifier::postsOneNotifyCall()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, iconPath);
    QFETCH(QString, body);
    QFETCH(QString, sentBody);
    QFETCH(bool, pixels);
    RunningServer running;
    QVERIFY(running.registered);
    // Set before the notifier is created, so whatever it asks about capabilities sees this row's
    // list.
    running.server.capabilities = capabilities;

    // A red and a blue pixel.
    const DBusNotifier::ImageData image{
        2, 1, 8, true, 8, 4, QByteArray("\xff\x00\x00\xff\x00\x00\xff\xff", 8)};
    DBusNotifier notifier(RunningServer::client(),
                          {u"app.quayline.Quayline"_s, iconPath, pixels ? image : DBusNotifier::ImageData()});
    notifier.requestAuthorization();
    notifier.post(u"price-alert-ABC-1780315200"_s, u"S&P 500 above $5,000"_s, body);
    // Notify reaches the server asynchronously, hence the retrying compare.
    QTRY_COMPARE(running.server.calls.size(), 1);

    NotificationServer::Call call = running.server.calls.first();
    // Taking out image-data leaves only hints whose values the test can state plainly in the fixed
    // map below.
    const QVariant sentImage = call.hints.take(u"image-data"_s);
    QCOMPARE(sentImage.isValid(), pixels);
    if (pixels) {
        QCOMPARE(sentImage.value<QDBusArgument>().currentSignature(), u"(iiibiiay)"_s);
        QCOMPARE(qdbus_cast<DBusNotifier::ImageData>(sentImage.value<QDBusArgument>()), image);
    }
    QCOMPARE(call.appName, u"Quayline"_s);
    // Zero asks for a new notification instead of replacing an earlier one.
    QCOMPARE(call.replacesID, 0u);
    QCOMPARE(call.appIcon, u"app.quayline.Quayline"_s);
    // The summary is never markup.
    QCOMPARE(call.summary, u"S&P 500 above $5,000"_s);
    QCOMPARE(call.body, sentBody);
    QCOMPARE(call.actions, (QStringList{u"default"_s, u"Show Quotes"_s}));
    QVariantMap hints{
        {u"sound-name"_s, u"message-new-instant"_s},
        {u"x-quayline-identifier"_s, u"price-alert-ABC-1780315200"_s},
        {u"desktop-entry"_s, u"app.quayline.Quayline"_s},
    };
    if (!iconPath.isEmpty())
        hints.insert(u"image-path"_s, iconPath);
    QCOMPARE(call.hints, hints);
    // Minus one lets the server pick how long the notification stays, as the notification standard
    // defines.
    QCOMPARE(call.expireTimeout, -1);
}

void TestDBusNotifier::defaultActionActivates()
{
    RunningServer running;
    QVERIFY(running.registered);
    DBusNotifier notifier(RunningServer::client(), testSender);
    QSignalSpy activated(&notifier, &Notifier::activated);
    // The server's counter answers 41 for this notification and 42 for the next one.
    notifier.post(u"first"_s, u"t"_s, u"b"_s);
    notifier.post(u"second"_s, u"t"_s, u"b"_s);
    QTRY_COMPARE(running.server.calls.size(), 2);
    // Let the notifier read the ids of both answers.
    QTest::qWait(100);

    // Another action, a notification that is not ours, and an impostor on the bus change nothing.
    RunningServer::emitSignal(u"ActionInvoked"_s, {42u, u"snooze"_s});
    RunningServer::emitSignal(u"ActionInvoked"_s, {7u, u"default"_s});
    QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"impostor"_s);
    RunningServer::emitSignal(u"ActionInvoked"_s, {41u, u"default"_s}, impostor);
    QTest::qWait(100);
    QCOMPARE(activated.size(), 0);
    QDBusConnection::disconnectFromBus(u"impostor"_s);

    // Id 42 belongs to the second post, so that identifier is the one reported.
    RunningServer::emitSignal(u"ActionInvoked"_s, {42u, u"default"_s});
    QTRY_COMPARE(activated.size(), 1);
    QCOMPARE(activated.first().first().toString(), u"second"_s);

    // A closed notification is forgotten.
    RunningServer::emitSignal(u"NotificationClosed"_s, {41u, 2u});
    RunningServer::emitSignal(u"ActionInvoked"_s, {41u, u"default"_s});
    RunningServer::emitSignal(u"ActionInvoked"_s, {42u, u"default"_s});
    QTRY_COMPARE(activated.size(), 2);
    // This wait gives any wrong activation for id 41 time to arrive before the count is checked.
    QTest::qWait(100);
    QCOMPARE(activated.size(), 2);
    QCOMPARE(activated.last().first().toString(), u"second"_s);
}

void TestDBusNotifier::missingServerIsIgnored()
{
    // A connection of its own, with no server registered on the bus, so the Notify call can only
    // fail.
    const QDBusConnection client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"lonely-client"_s);
    QVERIFY(!client.interface()->isServiceRegistered(QString::fromLatin1(DBusNotifier::service)).value());
    DBusNotifier notifier(client, testSender);
    QElapsedTimer timer;
    timer.start();
    notifier.post(u"id"_s, u"title"_s, u"body"_s);
    // Nothing waits for the bus's answer, which is an error here.
    QVERIFY(timer.elapsed() < 1000);
    // Lets the error reply arrive and be handled before its connection is dropped.
    QTest::qWait(100);
    QDBusConnection::disconnectFromBus(u"lonely-client"_s);
}

void TestDBusNotifier::disconnectedBusIsIgnored()
{
    // The address points to no bus, so the connection never opens; posting over it must simply
    // return.
    const QDBusConnection nowhere =
        QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s, u"nowhere"_s);
    QVERIFY(!nowhere.isConnected());
    DBusNotifier notifier(nowhere, testSender);
    notifier.post(u"id"_s, u"title"_s, u"body"_s);
    QDBusConnection::disconnectFromBus(u"nowhere"_s);
}

QTEST_GUILESS_MAIN(TestDBusNotifier)
#include "tst_dbusnotifier.moc"
