/*
 * Derives the bus service name and object path of the running instance and offers two checks on a
 * bus connection. call() sends an asynchronous method call and spins a local event loop until the
 * reply or the timeout.
 */
#include "status/RunningInstance.h"

#include "platform/AppIdentity.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>

using namespace Qt::StringLiterals;

namespace quayline {

namespace RunningInstance {

QString serviceName(const AppIdentity& identity)
{
    return identity.bundleIdentifier + u'.' + QCoreApplication::applicationName();
}

QString objectPath(const QString& serviceName)
{
    // Works on a copy, for example "a.b.C" becomes "/a/b/C".
    return u'/' + QString(serviceName).replace(u'.', u'/');
}

bool isRunning(const QDBusConnection& connection, const QString& serviceName)
{
    // A disconnected connection or a missing bus interface gives false before any query is made.
    return connection.isConnected() && connection.interface() &&
           connection.interface()->isServiceRegistered(serviceName).value();
}

bool call(const QDBusConnection& connection, const QString& serviceName, const QString& method, int timeoutMs)
{
    if (!connection.isConnected())
        return false;
    QDBusMessage message = QDBusMessage::createMethodCall(serviceName, objectPath(serviceName),
                                                          QString::fromLatin1(interfaceName), method);
    // Without activation: a call must not start anything, only reach what runs.
    message.setAutoStartService(false);
    QDBusPendingCallWatcher watcher(connection.asyncCall(message, timeoutMs));
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    // The loop runs only while the reply is pending. It blocks the caller but still processes
    // other events.
    if (!watcher.isFinished())
        loop.exec();
    // A timeout, an absent service or an error reply all give false.
    return !watcher.isError();
}

} // namespace RunningInstance

} // namespace quayline
