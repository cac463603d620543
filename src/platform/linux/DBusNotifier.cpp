#include "platform/linux/DBusNotifier.h"

#include "platform/PlatformNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

using namespace Qt::StringLiterals;

DBusNotifier::DBusNotifier(QDBusConnection connection)
    : m_connection(std::move(connection))
{
}

void DBusNotifier::requestAuthorization() {}

void DBusNotifier::post(const QString& identifier, const QString& title, const QString& body)
{
    if (!m_connection.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface), u"Notify"_s);
    const QVariantMap hints{
        {QString::fromLatin1(soundHint), QString::fromLatin1(defaultSound)},
        {QString::fromLatin1(identifierHint), identifier},
    };
    call << u"Quayline"_s // app_name
         << uint(0)       // replaces_id
         << QString()     // app_icon
         << title         // summary
         << body          // body
         << QStringList() // actions
         << hints         // hints
         << int(-1);      // expire_timeout: the server's default
    m_connection.asyncCall(call);
}

std::shared_ptr<Notifier> createPlatformNotifier()
{
    return std::make_shared<DBusNotifier>();
}
