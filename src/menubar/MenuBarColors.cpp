#include "menubar/MenuBarColors.h"

#include <QGuiApplication>
#include <QPalette>

namespace quayline {

namespace MenuBarColors {

QColor rising()
{
    return QColor::fromRgbF(0.08f, 0.62f, 0.32f);
}

QColor falling()
{
    return QColor::fromRgbF(0.83f, 0.24f, 0.20f);
}

QColor trendColor(TrendDirection trend, const QColor& labelColor)
{
    switch (trend) {
    case TrendDirection::Up:
        return rising();
    case TrendDirection::Down:
        return falling();
    case TrendDirection::Flat:
        break;
    }
    return labelColor;
}

QColor defaultLabelColor()
{
    return QGuiApplication::palette().color(QPalette::WindowText);
}

} // namespace MenuBarColors

} // namespace quayline
