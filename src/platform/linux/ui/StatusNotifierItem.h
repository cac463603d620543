#pragma once

#include "platform/ui/StatusItem.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTimer>

class QDBusServiceWatcher;
class QMenu;

namespace quayline {

class DBusMenuExporter;
class XAppStatusIcon;

// A status item offered over the session bus as a StatusNotifierItem, with its menu over
// com.canonical.dbusmenu. It registers with the panel's watcher and registers again whenever a
// watcher (re)appears. Besides the icon it carries a text label (XAyatanaLabel) that panels which
// support it show beside the icon; label changes reach the bus at most five times a second.
// In a Cinnamon session it also offers the item as Cinnamon's own status icon, and while Cinnamon's
// applet shows that one, it stays away from the StatusNotifierWatcher (which would show it twice).
class StatusNotifierItem final : public StatusItem {
    Q_OBJECT
public:
    static constexpr char watcherService[] = "org.kde.StatusNotifierWatcher";
    static constexpr char watcherPath[] = "/StatusNotifierWatcher";
    static constexpr char itemPath[] = "/StatusNotifierItem";
    static constexpr char menuPath[] = "/MenuBar";
    static constexpr int minimumLabelIntervalMs = 200;

    StatusNotifierItem(const QIcon& applicationIcon,
                       QDBusConnection connection = QDBusConnection::sessionBus());
    ~StatusNotifierItem() override;

    // Whether a watcher runs on `connection` now.
    static bool watcherPresent(const QDBusConnection& connection);

    bool showsLabelImage() const override { return false; }
    void setLabel(const QImage& image, const QString& accessibleText) override;
    bool showsTextLabel() const override { return true; }
    void setTextLabel(const QString& label, const QString& guide) override;
    void setIconName(const QString& name, const QString& themeFolder) override;
    void setMenu(QMenu* menu) override;
    void show() override;
    bool isAvailable() const override { return m_exported; }
    QRect geometry() const override { return {}; }

    const QString& serviceName() const { return m_serviceName; }
    // Cinnamon's status icon of this item; null outside a Cinnamon session.
    XAppStatusIcon* xappIcon() const { return m_xapp; }

    // --- What the adaptor answers ---------------------------------------------------------------
    const QIcon& icon() const { return m_icon; }
    const QString& iconName() const { return m_iconName; }
    const QString& iconThemePath() const { return m_iconThemePath; }
    const QString& toolTipText() const { return m_toolTip; }
    const QString& label() const { return m_label; }
    const QString& labelGuide() const { return m_guide; }
    void activate(int x, int y);
    void secondaryActivate();
    void scroll(int delta, const QString& orientation);
    void showContextMenu(int x, int y);

Q_SIGNALS:
    void toolTipChanged();
    void iconChanged();
    void labelChanged(const QString& label, const QString& guide);

private:
    void registerWithWatcher();
    // Leaves the watcher's list: the name goes away for a moment, which is how a watcher learns it.
    void withdrawFromWatcher();
    void xappMonitorChanged(bool present);
    void publishLabel();

    QDBusConnection m_connection;
    QIcon m_icon;
    QString m_iconName;
    QString m_iconThemePath;
    QString m_serviceName;
    bool m_exported = false;
    bool m_shown = false;
    bool m_registered = false;
    XAppStatusIcon* m_xapp = nullptr;
    QDBusServiceWatcher* m_watcherWatch = nullptr;
    DBusMenuExporter* m_menuExporter = nullptr;
    QMenu* m_menu = nullptr;
    QString m_toolTip;
    QString m_label;
    QString m_guide;
    QString m_pendingLabel;
    QString m_pendingGuide;
    QElapsedTimer m_sinceLabelPublished;
    QTimer m_labelTimer;
};

} // namespace quayline
