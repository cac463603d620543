#pragma once

#include "platform/ui/StatusItem.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTimer>

class DBusMenuExporter;
class QDBusServiceWatcher;
class QMenu;

// A status item offered over the session bus as a StatusNotifierItem, with its menu over
// com.canonical.dbusmenu. It registers with the panel's watcher and registers again whenever a
// watcher (re)appears. Besides the icon it carries a text label (XAyatanaLabel) that panels which
// support it show beside the icon; label changes reach the bus at most five times a second.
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
    void setMenu(QMenu* menu) override;
    void show() override;
    bool isAvailable() const override { return m_exported; }
    QRect geometry() const override { return {}; }

    const QString& serviceName() const { return m_serviceName; }

    // --- What the adaptor answers ---------------------------------------------------------------
    const QIcon& icon() const { return m_icon; }
    const QString& toolTipText() const { return m_toolTip; }
    const QString& label() const { return m_label; }
    const QString& labelGuide() const { return m_guide; }
    void activate(int x, int y);
    void secondaryActivate();
    void scroll(int delta, const QString& orientation);
    void showContextMenu(int x, int y);

Q_SIGNALS:
    void toolTipChanged();
    void labelChanged(const QString& label, const QString& guide);

private:
    void registerWithWatcher();
    void publishLabel();

    QDBusConnection m_connection;
    QIcon m_icon;
    QString m_serviceName;
    bool m_exported = false;
    bool m_shown = false;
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
