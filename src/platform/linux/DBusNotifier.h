#pragma once

#include "platform/Notifier.h"

#include <QDBusConnection>
#include <QString>

// Notifications through org.freedesktop.Notifications on the session bus. Calls are asynchronous and
// their answers ignored, so a missing or refusing notification service changes nothing.
class DBusNotifier final : public Notifier {
public:
    static constexpr char service[] = "org.freedesktop.Notifications";
    static constexpr char path[] = "/org/freedesktop/Notifications";
    static constexpr char interface[] = "org.freedesktop.Notifications";
    // Hint names: the sound to play, and the notification's own identifier.
    static constexpr char soundHint[] = "sound-name";
    static constexpr char defaultSound[] = "message-new-instant";
    static constexpr char identifierHint[] = "x-quayline-identifier";

    explicit DBusNotifier(QDBusConnection connection = QDBusConnection::sessionBus());

    // The server asks nobody for permission; there is nothing to request.
    void requestAuthorization() override;
    void post(const QString& identifier, const QString& title, const QString& body) override;

private:
    QDBusConnection m_connection;
};
