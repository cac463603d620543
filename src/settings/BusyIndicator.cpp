/*
 * Spins a 100-degree arc over a faint full circle, advancing 30 degrees every 60 ms, so one turn
 * takes 12 ticks or 720 ms. The timer runs only between show and hide events.
 */
#include "settings/BusyIndicator.h"

#include "settings/SettingsStyle.h"

#include <QPainter>

namespace quayline {

BusyIndicator::BusyIndicator(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(sizeHint());
    m_timer.setInterval(60);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void BusyIndicator::showEvent(QShowEvent*)
{
    m_timer.start();
}

void BusyIndicator::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 2-pixel inset keeps the 2-pixel pen from being clipped at the widget edge.
    const QRectF circle = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(SettingsStyle::outline(), 2));
    painter.drawEllipse(circle);
    painter.setPen(QPen(SettingsStyle::secondaryText(), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in sixteenths of a degree, and the negative start makes the arc advance
    // clockwise.
    painter.drawArc(circle, -m_angle * 16, 100 * 16);
}

} // namespace quayline
