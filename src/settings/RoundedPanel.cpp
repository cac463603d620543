/*
 * Keeps a fill, an outline and a corner radius and paints them as one antialiased rounded
 * rectangle; each setter stores its value and schedules a repaint.
 */
#include "settings/RoundedPanel.h"

#include <QPainter>
#include <QPainterPath>

namespace quayline {

RoundedPanel::RoundedPanel(QWidget* parent)
    : QWidget(parent)
{
}

void RoundedPanel::setFill(const QColor& fill)
{
    m_fill = fill;
    update();
}

void RoundedPanel::setOutline(const QColor& outline)
{
    m_outline = outline;
    update();
}

void RoundedPanel::setRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a point centres the 1-point outline on whole pixels, so it stays crisp and
    // inside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A fully transparent outline draws with no pen at all.
    painter.setPen(m_outline.alpha() > 0 ? QPen(m_outline, 1) : QPen(Qt::NoPen));
    painter.setBrush(m_fill);
    painter.drawRoundedRect(bounds, m_radius, m_radius);
}

} // namespace quayline
