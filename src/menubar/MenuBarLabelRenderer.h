#pragma once

#include "format/QuoteText.h"
#include "format/TrendHue.h"
#include "menubar/StyledText.h"

#include <QColor>
#include <QImage>

namespace quayline {

// The static menu-bar label: the headline prefix in the label colour, then the price in the colour
// of its trend.
namespace MenuBarLabelRenderer {

StyledText styledSummary(const MenuBarSummary& summary, const QColor& labelColor,
                         RisingColour rising = RisingColour::Green);
// The label drawn at `devicePixelRatio`; its logical size is the ceiling of the measured text.
QImage image(const MenuBarSummary& summary, qreal devicePixelRatio, const QColor& labelColor,
             RisingColour rising = RisingColour::Green);

} // namespace MenuBarLabelRenderer

} // namespace quayline
