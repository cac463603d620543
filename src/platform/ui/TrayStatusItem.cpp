/*
 * Wraps one QSystemTrayIcon. Clicks become StatusItem signals, and setLabel either swaps the icon
 * for the label image or only updates the tooltip, depending on the presentation fixed at
 * construction.
 */
#include "platform/ui/TrayStatusItem.h"

#include <QMenu>
#include <QPixmap>

namespace quayline {

TrayStatusItem::TrayStatusItem(Presentation presentation, const QIcon& applicationIcon)
    : m_presentation(presentation)
{
    m_tray.setIcon(applicationIcon);
    connect(&m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Single and double clicks both activate, with the tray's geometry as anchor; the context
        // reason emits nothing, since QSystemTrayIcon opens the menu set by setMenu itself.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT activated(m_tray.geometry());
        else if (reason == QSystemTrayIcon::MiddleClick)
            Q_EMIT secondaryActivated();
    });
}

void TrayStatusItem::setLabel(const QImage& image, const QString& accessibleText)
{
    // A null image keeps the previous icon.
    if (m_presentation == Presentation::LabelImage && !image.isNull())
        m_tray.setIcon(QIcon(QPixmap::fromImage(image)));
    if (m_tray.toolTip() != accessibleText)
        m_tray.setToolTip(accessibleText);
}

void TrayStatusItem::setMenu(QMenu* menu)
{
    m_tray.setContextMenu(menu);
}

void TrayStatusItem::show()
{
    m_tray.show();
}

bool TrayStatusItem::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QRect TrayStatusItem::geometry() const
{
    return m_tray.geometry();
}

} // namespace quayline
