#include "platform/ui/TrayStatusItem.h"

namespace quayline {

// The menu bar keeps an item's width, so the item is the label image itself.
std::unique_ptr<StatusItem> createStatusItem(const QIcon& applicationIcon)
{
    return std::make_unique<TrayStatusItem>(TrayStatusItem::Presentation::LabelImage, applicationIcon);
}

} // namespace quayline
