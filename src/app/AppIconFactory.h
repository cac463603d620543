#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPointF>

class QPainter;

namespace quayline {

// The application icon: a rounded square with a two-colour gradient and a white chart line, drawn
// here unless the application carries its own "AppIcon" resource.
namespace AppIconFactory {

// The drawing of an icon `size` points across, in image coordinates (y downwards).
struct Geometry {
    double cornerRadius = 0;
    double lineWidth = 0;
    QList<QPointF> chartPoints;
};
Geometry geometry(double size);

// Paints the drawn icon, `size` units across, with its top left corner at the painter's origin. The
// same strokes make the bitmaps and the scalable file that the desktop shows.
void paintIcon(QPainter& painter, double size);
// The icon, `size` points across, at `devicePixelRatio`: the "AppIcon" resource scaled to that size
// when there is one, else the drawn icon.
QImage makeIcon(int size, qreal devicePixelRatio = 1);
// The drawn icon, whatever resources there are.
QImage drawIcon(int size, qreal devicePixelRatio = 1);
// The icon for windows and the tray, made at each size a desktop asks for when it asks.
QIcon applicationIcon();

} // namespace AppIconFactory

} // namespace quayline
