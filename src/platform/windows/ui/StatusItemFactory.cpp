#include "platform/ui/TrayStatusItem.h"

namespace quayline {

// Tray icons are drawn square here, so the item shows the application icon and the label's text.
std::unique_ptr<StatusItem> createStatusItem(const QIcon& applicationIcon)
{
    return std::make_unique<TrayStatusItem>(TrayStatusItem::Presentation::ApplicationIcon, applicationIcon);
}

} // namespace quayline
