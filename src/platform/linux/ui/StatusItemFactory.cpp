#include "platform/linux/ui/StatusNotifierItem.h"
#include "platform/linux/ui/XAppStatusIcon.h"
#include "platform/ui/TrayStatusItem.h"

namespace quayline {

// Panels that run a StatusNotifierWatcher get our own item, with a text label and a menu they draw
// themselves; elsewhere the XEmbed tray shows the application icon, the label's text as its tooltip
// and the menu on a right click.
std::unique_ptr<StatusItem> createStatusItem(const QIcon& applicationIcon)
{
    // Cinnamon's applet shows the item as its own status icon even before its watcher runs.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (StatusNotifierItem::watcherPresent(bus) ||
        (XAppStatusIcon::cinnamonSession(qgetenv("XDG_CURRENT_DESKTOP")) &&
         XAppStatusIcon::monitorPresent(bus))) {
        auto item = std::make_unique<StatusNotifierItem>(applicationIcon);
        if (item->isAvailable())
            return item;
    }
    return std::make_unique<TrayStatusItem>(TrayStatusItem::Presentation::ApplicationIcon, applicationIcon);
}

} // namespace quayline
