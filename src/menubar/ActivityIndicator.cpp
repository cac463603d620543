/*
 * Paints eight spokes around the widget's center with opacity graded from 0.25 to 1. A 100 ms
 * timer, which runs only while the widget is shown, shifts that grading by one spoke per tick, so
 * the bright spoke appears to circle.
 */
#include "menubar/ActivityIndicator.h"

#include <QPainter>
#include <QTimerEvent>
#include <algorithm>

namespace quayline {

namespace {
constexpr int spokes = 8;
}

ActivityIndicator::ActivityIndicator(const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedSize(sizeHint());
    setAccessibleName(tr("Progress"));
}

void ActivityIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double radius = std::min(width(), height()) / 2.0;
    for (int spoke = 0; spoke < spokes; ++spoke) {
        QColor color = m_color;
        // Example at step 0: spoke 0 gets alpha 0.25 and spoke 7 gets 1.0. At step 1, spoke 0
        // becomes the brightest, so the brightest spoke always sits one behind m_step.
        color.setAlphaF(0.25f +
                        0.75f * static_cast<float>((spoke - m_step + spokes) % spokes) / (spokes - 1));
        // At the fixed 14 px size the radius is 7, which gives a pen of about 1.8 px and spokes
        // from 3.15 to 5.95 px out from the center.
        QPen pen(color, radius * 0.26, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * spoke / spokes);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.85));
        painter.restore();
    }
}

void ActivityIndicator::timerEvent(QTimerEvent* event)
{
    // Timers this class did not start go to the base class.
    if (event->timerId() != m_timer.timerId())
        return QWidget::timerEvent(event);
    m_step = (m_step + 1) % spokes;
    update();
}

void ActivityIndicator::showEvent(QShowEvent* event)
{
    // The timer runs only between show and hide, so a hidden indicator does no repaint work.
    m_timer.start(100, this);
    QWidget::showEvent(event);
}

void ActivityIndicator::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

} // namespace quayline
