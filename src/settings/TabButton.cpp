/*
 * A checkable button that paints itself: a rounded outline, filled with the outline colour when
 * checked, with the title centred in the selected or unselected title colour. Its size is fixed
 * once at construction from the semibold title's width plus padding.
 */
#include "settings/TabButton.h"

#include "settings/SettingsStyle.h"

#include <QPainter>

namespace quayline {

namespace {
constexpr int horizontalPadding = 18;
constexpr int buttonHeight = 34;
} // namespace

TabButton::TabButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(title);
    setCheckable(true);
    setFont(SettingsStyle::semibold(font()));
    setCursor(Qt::PointingHandCursor);
    // Fixed after the semibold font is set, so the width fits the semibold title: a title 50
    // pixels wide gives 50 + 2 × 18 = 86 by 34. Later text changes do not resize the button.
    setFixedSize(sizeHint());
}

QSize TabButton::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(text()) + 2 * horizontalPadding, buttonHeight);
}

void TabButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel outline falls on whole pixels inside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(SettingsStyle::outline(), 1));
    painter.setBrush(isChecked() ? QBrush(SettingsStyle::outline()) : QBrush(Qt::NoBrush));
    painter.drawRoundedRect(bounds, 6, 6);
    painter.setPen(isChecked() ? SettingsStyle::tabTitleSelected() : SettingsStyle::tabTitle());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace quayline
