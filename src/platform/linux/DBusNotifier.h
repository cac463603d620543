#pragma once

#include "platform/Notifier.h"

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <utility>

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
    // The action a server invokes when the notification itself is clicked.
    static constexpr char defaultAction[] = "default";
    // How many shown notifications are remembered for their actions; the oldest are forgotten.
    static constexpr int rememberedNotifications = 64;

    // Who sends the notifications.
    struct Sender {
        // Desktop-file id without ".desktop", also the icon's name in the icon theme.
        QString desktopEntry;
        // An image file of the icon, for servers that cannot find the icon by name; empty for none.
        QString iconPath;
    };
    // This application: its desktop entry, and its icon file from the installed tree next to the
    // program when there is one.
    static Sender applicationSender();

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
