#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QRect>
#include <QString>

namespace quayline {

// The status item as Cinnamon's panel shows it: an object with the org.x.StatusIcon interface (name,
// icon, tooltip, text label and clicks), under an object manager at /org/x/StatusIcon, owned by a
// name org.x.StatusIcon.PID-<pid>-<n>. Cinnamon's status applet, the monitor, finds such names,
// shows the label beside the icon and calls the click methods with the icon's place on screen.
class XAppStatusIcon : public QObject {
    Q_OBJECT
public:
    static constexpr char interfaceName[] = "org.x.StatusIcon";
    static constexpr char managerPath[] = "/org/x/StatusIcon";
    static constexpr char iconPath[] = "/org/x/StatusIcon/Icon";
    // Every monitor (an applet that shows these icons) owns a name under this prefix.
    static constexpr char monitorPrefix[] = "org.x.StatusIconMonitor.";

    explicit XAppStatusIcon(QDBusConnection connection = QDBusConnection::sessionBus(),
                            QObject* parent = nullptr);
    ~XAppStatusIcon() override;

    // Whether the session is Cinnamon's, by its XDG_CURRENT_DESKTOP value.
    static bool cinnamonSession(const QByteArray& currentDesktop);
    // Whether a monitor runs on `connection` now.
    static bool monitorPresent(const QDBusConnection& connection);

    bool isExported() const { return m_exported; }
    const QString& serviceName() const { return m_serviceName; }
    // Whether a monitor shows this icon now; follows monitors appearing and leaving.
    bool shownByMonitor() const { return m_monitorPresent; }

    void setLabel(const QString& label);
    void setToolTip(const QString& text);
    // An icon name of the theme, or the absolute path of an image file.
    void setIconName(const QString& name);

    // --- What the adaptors answer ---------------------------------------------------------------
    QVariantMap properties() const;
    void buttonPress(int x, int y, uint button);
    void buttonRelease(int x, int y, uint button);
    void scroll(int delta, int direction);
    void setIconSize(int size) { m_iconSize = size; }

Q_SIGNALS:
    // A primary click at `anchor` (the icon's place as the applet reports it).
    void activated(const QRect& anchor);
    void middleClicked();
    // A secondary click: the menu goes at `position`.
    void menuRequested(const QPoint& position);
    // Positive steps are downwards.
    void scrolled(int steps);
    // A monitor appeared or the last one left.
    void monitorPresenceChanged(bool present);

private Q_SLOTS:
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    void publish(const QString& name, const QVariant& value);

    QDBusConnection m_connection;
    QString m_serviceName;
    bool m_exported = false;
    bool m_monitorPresent = false;
    QString m_label;
    QString m_toolTip;
    QString m_iconName;
    int m_iconSize = 0;
};

} // namespace quayline
