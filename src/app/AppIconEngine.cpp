/*
 * Serves the application icon to Qt at whatever size is asked for. actualSize turns each request
 * into a square, and pixmap builds and caches one image per side through AppIconFactory::makeIcon.
 * For modes other than Normal and Active, pixmap lets the style restyle that image. paint centres
 * the pixmap in its rectangle at the device's pixel ratio, and clone copies the cache along with
 * the engine.
 */
#include "app/AppIconEngine.h"

#include "app/AppIconFactory.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace quayline {

QSize AppIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    Q_UNUSED(mode);
    Q_UNUSED(state);
    // Takes the smaller side, clamped at zero: 40×24 gives 24×24, and a negative width gives 0×0.
    const int side = std::max(0, std::min(size.width(), size.height()));
    return QSize(side, side);
}

QPixmap AppIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    const int side = actualSize(size, mode, state).width();
    if (side == 0)
        return QPixmap();
    // Only the plain image is cached, keyed by side; the disabled and selected variants are
    // regenerated on every call.
    auto found = m_pixmaps.find(side);
    if (found == m_pixmaps.end())
        found = m_pixmaps.insert(side, QPixmap::fromImage(AppIconFactory::makeIcon(side)));
    // Without a QApplication there is no widget style to ask, so every mode gets the plain image.
    if (mode == QIcon::Normal || mode == QIcon::Active ||
        !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *found;
    // Disabled and selected icons look as the style makes them.
    QStyleOption option;
    option.palette = QApplication::palette();
    return QApplication::style()->generatedIconPixmap(mode, *found, &option);
}

void AppIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    // Asks for the pixmap in device pixels, so a 20×20 rect at ratio 2 requests 40×40. Setting the
    // ratio back makes it draw as 20×20 logical points, centred in the rect.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1;
    QPixmap image = pixmap(rect.size() * ratio, mode, state);
    image.setDevicePixelRatio(ratio);
    const QSize shown = image.deviceIndependentSize().toSize();
    painter->drawPixmap(QRect(rect.topLeft() + QPoint((rect.width() - shown.width()) / 2,
                                                      (rect.height() - shown.height()) / 2),
                              shown),
                        image);
}

QIconEngine* AppIconEngine::clone() const
{
    return new AppIconEngine(*this);
}

} // namespace quayline
