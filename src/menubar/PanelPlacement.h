#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where a popup window opens against what the user clicked.
namespace PanelPlacement {

// The top-left corner of a window of `windowSize` whose visible part is inset by `margins` (room
// for a shadow), so that the visible part opens against `anchor`: centred on it, below it when the
// anchor is in the upper half of `available` and above it in the lower half, and moved as little as
// needed to stay inside `available`. Without an anchor the visible part opens at the top right of
// `available`. A point anchor is a 1x1 rectangle.
QPoint position(const QRect& anchor, const QSize& windowSize, const QMargins& margins,
                const QRect& available);

} // namespace PanelPlacement
