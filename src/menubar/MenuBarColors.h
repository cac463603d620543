#pragma once

#include "format/TrendHue.h"
#include "marketdata/TrendDirection.h"

#include <QColor>

namespace quayline {

// Colours shared by the static label and the ticker.
namespace MenuBarColors {

// The two trend colours.
QColor green();
QColor red();
// Up and down have their own colours (green and red, or the other way round with `rising` red); flat is
// drawn in the label colour.
QColor trendColor(TrendDirection trend, const QColor& labelColor, RisingColour rising = RisingColour::Green);
// The text colour of the application palette, which follows light and dark themes.
QColor defaultLabelColor();

} // namespace MenuBarColors

} // namespace quayline
