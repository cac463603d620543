#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace quayline {

// The application's GNOME Shell extension as the running shell sees it, asked through the shell's
// org.gnome.Shell.Extensions interface on the session bus. Every call is asynchronous.
class GnomeShellExtension : public QObject {
    Q_OBJECT
public:
    enum class State {
        Unavailable,  // no GNOME Shell answers on the bus
        NotInstalled, // the shell does not know the extension
        Disabled,     // installed but not running (off, failed or made for another Shell version)
        Enabled,
    };

    GnomeShellExtension(QDBusConnection connection, QString uuid, QObject* parent = nullptr);

    // Whether XDG_CURRENT_DESKTOP (a colon-separated list) names GNOME.
    static bool isGnomeDesktop(const QString& currentDesktop);
    // The state that GetExtensionInfo's answer describes (an empty answer: not installed).
    static State stateFromInfo(const QVariantMap& info);

    // Asks the shell for the extension's state; `done` runs once, with this object alive.
    void queryState(std::function<void(State)> done);
    // Asks the shell to enable the extension; `done` runs once with whether it did.
    void enable(std::function<void(bool)> done);
    // Asks the shell to disable the extension; `done` runs once with whether it did.
    void disable(std::function<void(bool)> done);

private:
    // Calls the shell's EnableExtension or DisableExtension.
    void change(const QString& method, std::function<void(bool)> done);

    QDBusConnection m_connection;
    QString m_uuid;
};

} // namespace quayline
