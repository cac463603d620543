/*
 * Implements Notifier over the desktop notification service on the D-Bus session connection.
 * post() first asks the server for its capabilities without blocking. notify() then sends Notify
 * with hints for sound, identifier, desktop entry and icon, and pairs the returned id with the
 * caller's identifier in a bounded list. ActionInvoked and NotificationClosed from the server,
 * subscribed on the first post, map an id back to emit activated or forget it. applicationSender()
 * works out the icon name, file and pixels once.
 */
#include "platform/linux/DBusNotifier.h"

#include "platform/PlatformNotifier.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QVariantMap>
#include <utility>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
QDBusMessage serverCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(DBusNotifier::service),
                                          QString::fromLatin1(DBusNotifier::path),
                                          QString::fromLatin1(DBusNotifier::interface), method);
}
} // namespace

// The field order must match the D-Bus structure of the image hint: width, height, row stride,
// alpha flag, bits per sample, channels, data. operator>> reads them in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusNotifier::ImageData& image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.rowStride << image.hasAlpha << image.bitsPerSample
             << image.channels << image.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusNotifier::ImageData& image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowStride >> image.hasAlpha >> image.bitsPerSample >>
        image.channels >> image.data;
    argument.endStructure();
    return argument;
}

void DBusNotifier::registerTypes()
{
    // A function-local static, so the type is registered once even though every constructor calls
    // this.
    static const QMetaType type = qDBusRegisterMetaType<ImageData>();
    Q_UNUSED(type);
}

DBusNotifier::Sender DBusNotifier::applicationSender(const NotificationIcon& icon)
{
    // Falls back to the fixed desktop id when the theme name is empty. The icon path and pixels
    // start out empty.
    Sender sender{icon.themeName.isEmpty() ? u"app.quayline.Quayline"_s : icon.themeName, QString(), {}};
    // Packed RGBA rows only; anything else is not sent.
    const bool packed =
        icon.width > 0 && icon.height > 0 && icon.rgba.size() == qsizetype(icon.width) * icon.height * 4;
    if (!icon.inTheme && packed)
        sender.iconImage = {icon.width, icon.height, icon.width * 4, true, 8, 4, icon.rgba};
    // Installed or bundled, the program sits in bin/ beside share/icons.
    const QString iconFile =
        QDir(QCoreApplication::applicationDirPath())
            .absoluteFilePath(u"../share/icons/hicolor/128x128/apps/"_s + sender.desktopEntry + u".png"_s);
    // Set only when the file exists. cleanPath collapses "bin/../share".
    if (QFileInfo(iconFile).isFile())
        sender.iconPath = QDir::cleanPath(iconFile);
    return sender;
}

DBusNotifier::DBusNotifier(QDBusConnection connection, Sender sender)
    : m_connection(std::move(connection))
    , m_sender(std::move(sender))
{
    registerTypes();
}

DBusNotifier::~DBusNotifier()
{
    // Unsubscribes only when post() subscribed.
    if (m_watching)
        watchServerSignals(false);
}

void DBusNotifier::watchServerSignals(bool watch)
{
    if (!m_connection.isConnected())
        return;
    // Signals only from whoever owns the server's name.
    const QString names[] = {QString::fromLatin1(service), QString::fromLatin1(path),
                             QString::fromLatin1(interface)};
    const std::pair<QString, const char*> signalSlots[] = {
        {u"ActionInvoked"_s, SLOT(onActionInvoked(uint, QString))},
        {u"NotificationClosed"_s, SLOT(onNotificationClosed(uint, uint))},
    };
    for (const auto& [name, slot] : signalSlots) {
        // Passing the service name limits delivery to signals from whoever owns that name.
        if (watch)
            m_connection.connect(names[0], names[1], names[2], name, this, slot);
        else
            m_connection.disconnect(names[0], names[1], names[2], name, this, slot);
    }
}

// Nothing to ask: the D-Bus server needs no permission.
void DBusNotifier::requestAuthorization() {}

void DBusNotifier::post(const QString& identifier, const QString& title, const QString& body)
{
    if (!m_connection.isConnected())
        return;
    // std::exchange sets the flag and returns its old value, so signals are subscribed only on the
    // first post.
    if (!std::exchange(m_watching, true))
        watchServerSignals(true);
    // The capabilities belong to whichever server runs now, so they are asked every time; alerts
    // are rare and the question is cheap.
    auto* watcher =
        new QDBusPendingCallWatcher(m_connection.asyncCall(serverCall(u"GetCapabilities"_s)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, identifier, title, body](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QStringList> capabilities = *finished;
                // Without an answer there is no server to show anything.
                if (capabilities.isError())
                    return;
                // Markup-capable servers would parse the body, so it is escaped there; other
                // servers show it as given.
                notify(identifier, title, body, capabilities.value().contains(u"body-markup"_s));
            });
}

void DBusNotifier::notify(const QString& identifier, const QString& title, const QString& body,
                          bool bodyMarkup)
{
    QDBusMessage call = serverCall(u"Notify"_s);
    QVariantMap hints{
        {QString::fromLatin1(soundHint), QString::fromLatin1(defaultSound)},
        {QString::fromLatin1(identifierHint), identifier},
        {QString::fromLatin1(desktopEntryHint), m_sender.desktopEntry},
    };
    if (!m_sender.iconPath.isEmpty())
        hints.insert(QString::fromLatin1(imagePathHint), m_sender.iconPath);
    // Servers prefer the pixels to the file and the file to the name.
    if (!m_sender.iconImage.data.isEmpty())
        hints.insert(QString::fromLatin1(imageDataHint), QVariant::fromValue(m_sender.iconImage));
    // The key comes before its label. onActionInvoked matches on this key only, so other actions
    // are ignored.
    const QStringList actions{QString::fromLatin1(defaultAction), tr("Show Quotes")};
    call << u"Quayline"_s                              // app_name
         << uint(0)                                    // replaces_id
         << m_sender.desktopEntry                      // app_icon: the icon's name in the theme
         << title                                      // summary: always plain text
         << (bodyMarkup ? body.toHtmlEscaped() : body) // body
         << actions                                    // actions: key, label
         << hints                                      // hints
         << int(-1);                                   // expire_timeout: the server's default
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, identifier](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> id = *finished;
                // A failed call is not remembered, so a click on it could never be matched.
                if (!id.isError())
                    remember(id.value(), identifier);
            });
}

void DBusNotifier::remember(uint id, const QString& identifier)
{
    m_shown.append({id, identifier});
    // Keeps at most rememberedNotifications entries, dropping the oldest first.
    if (m_shown.size() > rememberedNotifications)
        m_shown.removeFirst();
}

void DBusNotifier::onActionInvoked(uint id, const QString& actionKey)
{
    if (actionKey != QLatin1String(defaultAction))
        return;
    // A linear scan; the first entry with the id emits activated, and the rest are not looked at.
    for (const auto& [shownID, identifier] : std::as_const(m_shown)) {
        if (shownID == id) {
            Q_EMIT activated(identifier);
            return;
        }
    }
}

void DBusNotifier::onNotificationClosed(uint id, uint)
{
    // Removes every entry with this id; the close reason is ignored.
    m_shown.removeIf([id](const std::pair<uint, QString>& shown) { return shown.first == id; });
}

std::shared_ptr<Notifier> createPlatformNotifier(const NotificationIcon& icon)
{
    // The notifier uses the session bus, with the sender worked out from the application's icon.
    return std::make_shared<DBusNotifier>(QDBusConnection::sessionBus(),
                                          DBusNotifier::applicationSender(icon));
}

} // namespace quayline
