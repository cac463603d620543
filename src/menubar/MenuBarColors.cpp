/*
 * Supplies the menu bar's two trend colours, the mapping from a trend to one of them, and the
 * palette's text colour. Flat trends take the caller's label colour rather than a fixed neutral.
 */
#include "menubar/MenuBarColors.h"

#include <QGuiApplication>
#include <QPalette>

namespace quayline {

namespace MenuBarColors {

QColor green()
{
    return QColor::fromRgbF(0.08f, 0.62f, 0.32f);
}

QColor red()
{
    return QColor::fromRgbF(0.83f, 0.24f, 0.20f);
}

QColor trendColor(TrendDirection trend, const QColor& labelColor, RisingColour rising)
{
    // Red or green comes from trendHue(), which swaps the two when `rising` is red.
    switch (trendHue(trend, rising)) {
    case TrendHue::Green:
        return green();
    case TrendHue::Red:
        return red();
    case TrendHue::None:
        break;
    }
    return labelColor;
}

QColor defaultLabelColor()
{
    // Read from the application palette on every call, so it follows a theme change.
    return QGuiApplication::palette().color(QPalette::WindowText);
}

} // namespace MenuBarColors

} // namespace quayline
