#pragma once

#include "platform/Notifier.h"
#include "platform/PlatformNotifier.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QList>
#include <QString>
#include <utility>

namespace quayline {

// Notifications through org.freedesktop.Notifications on the session bus. Calls are asynchronous and
// their failures ignored, so a missing or refusing notification service changes nothing.
//
// Each notification names the application's desktop entry and icon, so the server can group it
// with the application, and carries a default action; the server's ActionInvoked signal for it
// comes back as activated(). Before each notification the server's capabilities are asked, so a
// body is escaped exactly when the running server reads markup in bodies.
class DBusNotifier final : public Notifier {
    Q_OBJECT
public:
    static constexpr char service[] = "org.freedesktop.Notifications";
    static constexpr char path[] = "/org/freedesktop/Notifications";
    static constexpr char interface[] = "org.freedesktop.Notifications";
    // Hint names: the sound to play, the notification's own identifier, the sender's desktop entry
    // and an image file to show.
    static constexpr char soundHint[] = "sound-name";
    static constexpr char defaultSound[] = "message-new-instant";
    static constexpr char identifierHint[] = "x-quayline-identifier";
    static constexpr char desktopEntryHint[] = "desktop-entry";
    static constexpr char imagePathHint[] = "image-path";
    // The icon's pixels, for a server that finds the icon neither by name nor by file.
    static constexpr char imageDataHint[] = "image-data";
    // The action a server invokes when the notification itself is clicked.
    static constexpr char defaultAction[] = "default";
    // How many shown notifications are remembered for their actions; the oldest are forgotten.
    static constexpr int rememberedNotifications = 64;

    // An image as the "image-data" hint carries it, the D-Bus structure (iiibiiay): width, height,
    // bytes per row, whether there is an alpha channel, bits per sample, channels, and the bytes.
    struct ImageData {
        int width = 0;
        int height = 0;
        int rowStride = 0;
        bool hasAlpha = true;
        int bitsPerSample = 8;
        int channels = 4;
        QByteArray data;
        friend bool operator==(const ImageData&, const ImageData&) = default;
    };
    // Registers ImageData with the bus; called by the constructor.
    static void registerTypes();

    // Who sends the notifications.
    struct Sender {
        // Desktop-file id without ".desktop", also the icon's name in the icon theme.
        QString desktopEntry;
        // An image file of the icon, for servers that cannot find the icon by name; empty for none.
        QString iconPath;
        // The icon's pixels, sent when the icon theme lacks the icon; empty for none.
        ImageData iconImage;
    };
    // This application: its desktop entry, its icon file from the installed tree next to the
    // program when there is one, and the pixels of `icon` when the icon theme does not have it.
    static Sender applicationSender(const NotificationIcon& icon = {});

    explicit DBusNotifier(QDBusConnection connection = QDBusConnection::sessionBus(),
                          Sender sender = applicationSender());
    ~DBusNotifier() override;

    // The server asks nobody for permission; there is nothing to request.
    void requestAuthorization() override;
    void post(const QString& identifier, const QString& title, const QString& body) override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    void watchServerSignals(bool watch);
    void notify(const QString& identifier, const QString& title, const QString& body, bool bodyMarkup);
    void remember(uint id, const QString& identifier);

    QDBusConnection m_connection;
    Sender m_sender;
    // Identifiers of the notifications the server shows, by the server's id, oldest first.
    QList<std::pair<uint, QString>> m_shown;
    // The server's signals only concern notifications posted here, so they are watched from the
    // first post on: a launch spends no bus round trips on them.
    bool m_watching = false;
};

QDBusArgument& operator<<(QDBusArgument& argument, const DBusNotifier::ImageData& image);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusNotifier::ImageData& image);
} // namespace quayline

Q_DECLARE_METATYPE(quayline::DBusNotifier::ImageData)
