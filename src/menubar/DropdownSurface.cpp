/*
 * Draws the dropdown's body: a rounded rectangle filled with the panel background and outlined
 * with a 1-point border. The widget is translucent, so the area outside the rounded corners stays
 * see-through.
 */
#include "menubar/DropdownSurface.h"

#include "menubar/DropdownPalette.h"

#include <QPainter>
#include <QPainterPath>

namespace quayline {

DropdownSurface::DropdownSurface(QWidget* parent)
    : QWidget(parent)
{
    // Leaves the corners outside the rounded shape unpainted, so the window behind shows there.
    setAttribute(Qt::WA_TranslucentBackground);
}

void DropdownSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.fillPath(shape, DropdownPalette::background());
    // The 1-point border is stroked on the same rounded rectangle, inside its edge.
    painter.setPen(QPen(DropdownPalette::border(), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-point inset puts the stroke's centre half a point inside the edge; the radius
    // shrinks by the same amount (8 becomes 7.5) so the border follows the fill's curve.
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
}

} // namespace quayline
