// The desktop notifier against a notification server owned by the test on a private session bus.

#include "platform/linux/DBusNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Stands in for the desktop's notification server and records every Notify call.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };
    QList<Call> calls;

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
};

uint NotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                const QString& summary, const QString& body, const QStringList& actions,
                                const QVariantMap& hints, int expireTimeout)
{
    calls.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
    return uint(calls.size());
}
} // namespace

class TestDBusNotifier : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void postsOneNotifyCall();
    void missingServerIsIgnored();
    void disconnectedBusIsIgnored();
};

void TestDBusNotifier::initTestCase()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("No session bus; run under dbus-run-session.");
}

void TestDBusNotifier::postsOneNotifyCall()
{
    NotificationServer server;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.registerService(QString::fromLatin1(DBusNotifier::service)));
    QVERIFY(bus.registerObject(QString::fromLatin1(DBusNotifier::path), &server,
                               QDBusConnection::ExportAllSlots));

    // The notifier speaks over its own connection, as another process would.
    const QDBusConnection client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"notifier-client"_s);
    DBusNotifier notifier(client);
    notifier.requestAuthorization();
    notifier.post(u"price-alert-ABC-1780315200"_s, u"GC above $1,500"_s, u"Gold is now $1,512."_s);
    QTRY_COMPARE(server.calls.size(), 1);

    const NotificationServer::Call call = server.calls.first();
    QCOMPARE(call.appName, u"Quayline"_s);
    QCOMPARE(call.replacesId, 0u);
    QCOMPARE(call.appIcon, QString());
    QCOMPARE(call.summary, u"GC above $1,500"_s);
    QCOMPARE(call.body, u"Gold is now $1,512."_s);
    QVERIFY(call.actions.isEmpty());
    QCOMPARE(call.hints.size(), 2);
    QCOMPARE(call.hints.value(u"sound-name"_s).toString(), u"message-new-instant"_s);
    QCOMPARE(call.hints.value(u"x-quayline-identifier"_s).toString(), u"price-alert-ABC-1780315200"_s);
    QCOMPARE(call.expireTimeout, -1);

    bus.unregisterObject(QString::fromLatin1(DBusNotifier::path));
    QVERIFY(bus.unregisterService(QString::fromLatin1(DBusNotifier::service)));
    QDBusConnection::disconnectFromBus(u"notifier-client"_s);
}

void TestDBusNotifier::missingServerIsIgnored()
{
    const QDBusConnection client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"lonely-client"_s);
    QVERIFY(!client.interface()->isServiceRegistered(QString::fromLatin1(DBusNotifier::service)).value());
    DBusNotifier notifier(client);
    QElapsedTimer timer;
    timer.start();
    notifier.post(u"id"_s, u"title"_s, u"body"_s);
    // Nothing waits for the bus's answer, which is an error here.
    QVERIFY(timer.elapsed() < 1000);
    QTest::qWait(100);
    QDBusConnection::disconnectFromBus(u"lonely-client"_s);
}

void TestDBusNotifier::disconnectedBusIsIgnored()
{
    const QDBusConnection nowhere =
        QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s, u"nowhere"_s);
    QVERIFY(!nowhere.isConnected());
    DBusNotifier notifier(nowhere);
    notifier.post(u"id"_s, u"title"_s, u"body"_s);
    QDBusConnection::disconnectFromBus(u"nowhere"_s);
}

QTEST_GUILESS_MAIN(TestDBusNotifier)
#include "tst_dbusnotifier.moc"
