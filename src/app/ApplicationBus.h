#pragma once

#include <QDBusConnection>
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <optional>

namespace quayline {

class AppState;
struct AppIdentity;

// The running application on the session bus. It owns a name derived from the bundle identifier
// (one instance per user session) and offers an object whose properties are the headline summary,
// the ticker text, the quotes, the last error and the time of the last refresh, and (version 2) the
// quotes and ticker segments as typed records and the ticker's settings, announced with
// PropertiesChanged, and whose methods show the panel or the settings, refresh, step the headline
// and quit. docs/dbus-interface.md describes the interface for the panel integrations.
class ApplicationBus : public QObject {
    Q_OBJECT
public:
    // The interface of the object; the name on the bus follows the build's bundle identifier.
    static constexpr char interfaceName[] = "app.quayline.Quayline";
    // Raised when a property is added; the meaning of a published property never changes.
    static constexpr uint interfaceVersion = 3;

    ApplicationBus(AppState& state, QDBusConnection connection, QObject* parent = nullptr);
    ~ApplicationBus() override;

    // "app.quayline.Quayline": the bundle identifier followed by the application name.
    static QString serviceName(const AppIdentity& identity);
    static QString objectPath(const QString& serviceName);
    // Registers the object and takes the name. False when another instance holds the name (or
    // there is no session bus); the object is then withdrawn again.
    bool claim(const QString& serviceName);

    // The current values of the object's properties.
    QVariantMap properties() const;

Q_SIGNALS:
    void showPanelRequested();
    void showSettingsRequested();
    void quitRequested();
    // A panel's label asks to move the headline `steps` instruments on (mouse wheel).
    void headlineStepRequested(int steps);

private:
    void schedulePublish();
    void publish();
    // The typed values of interface version 2 (quote records, ticker segments and settings).
    void addVersion2Properties(QVariantMap& values) const;

    AppState& m_state;
    QDBusConnection m_connection;
    QString m_serviceName;
    QString m_path;
    bool m_registered = false;
    QVariantMap m_published;
    QTimer m_publishTimer;
    std::optional<QDateTime> m_lastRefreshAt;
    bool m_wasRefreshing = false;

    friend class ApplicationBusAdaptor;
};

} // namespace quayline
