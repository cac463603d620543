#pragma once

#include "platform/linux/ui/DBusMenuTypes.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <optional>

class QAction;
class QMenu;

namespace quayline {

// Offers a flat QMenu over com.canonical.dbusmenu at `path`, so that the panel draws it in its own
// style. Item ids are 1-based positions in the menu (0 is the root); a click arrives as
// Event(id, "clicked") and triggers the action once the call has been answered.
class DBusMenuExporter : public QObject {
    Q_OBJECT
public:
    DBusMenuExporter(QDBusConnection connection, const QString& path, QObject* parent = nullptr);
    ~DBusMenuExporter() override;

    // Not owned; the menu's actions are followed as they change.
    void setMenu(QMenu* menu);
    bool isExported() const { return m_exported; }

    // --- What the adaptor answers ---------------------------------------------------------------
    uint revision() const { return m_revision; }
    DBusMenuLayoutItem layout(int parentID, int depth, const QStringList& propertyNames) const;
    // Absent for an unknown id.
    std::optional<QVariantMap> properties(int id, const QStringList& propertyNames) const;
    // False for an unknown id.
    bool handleEvent(int id, const QString& eventID);

Q_SIGNALS:
    void layoutUpdated(uint revision, int parent);
    void itemsPropertiesUpdated(const DBusMenuItemPropertiesList& updated,
                                const DBusMenuItemKeysList& removed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* action(int id) const;
    int idOf(const QAction* action) const;

    QDBusConnection m_connection;
    QString m_path;
    bool m_exported = false;
    QPointer<QMenu> m_menu;
    uint m_revision = 1;
};

} // namespace quayline
