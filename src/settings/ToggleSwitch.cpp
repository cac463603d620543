/*
 * A checkable button of fixed size 40 × 22, painted as a rounded track with a round knob at the
 * leading end when off and the trailing end when on. The knob is white when enabled and dimmed
 * when disabled, and a lighter accent ring marks keyboard focus.
 */
#include "settings/ToggleSwitch.h"

#include "settings/SettingsStyle.h"

#include <QPainter>

namespace quayline {

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize ToggleSwitch::sizeHint() const
{
    return QSize(40, 22);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the track's height makes both ends semicircles.
    const qreal radius = track.height() / 2;
    painter.setPen(QPen(SettingsStyle::fieldOutline(), 1));
    // The off fill is a fixed grey rather than a SettingsStyle colour.
    painter.setBrush(isChecked() ? SettingsStyle::accent() : QColor::fromRgbF(0.22f, 0.23f, 0.23f));
    painter.drawRoundedRect(track, radius, radius);

    // The knob leaves 2 pixels on every side: the 21-pixel-high inset track gives a 17-pixel knob,
    // placed at right − 2 − 17 when on.
    const qreal diameter = track.height() - 4;
    const qreal left = isChecked() ? track.right() - 2 - diameter : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? QColor(Qt::white) : SettingsStyle::dimText());
    painter.drawEllipse(QRectF(left, track.top() + 2, diameter, diameter));
    if (hasFocus()) {
        // Redrawn over the outline in a lighter accent, so focus shows whichever state the switch
        // is in.
        painter.setPen(QPen(SettingsStyle::accent().lighter(130), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track, radius, radius);
    }
}

} // namespace quayline
