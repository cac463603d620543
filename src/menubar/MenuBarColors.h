#pragma once

#include "marketdata/TrendDirection.h"

#include <QColor>

namespace quayline {

// Colours shared by the static label and the ticker.
namespace MenuBarColors {

QColor rising();
QColor falling();
// Up and down have their own colours; flat is drawn in the label colour.
QColor trendColor(TrendDirection trend, const QColor& labelColor);
// The text colour of the application palette, which follows light and dark themes.
QColor defaultLabelColor();

} // namespace MenuBarColors

} // namespace quayline
