#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace quayline {

// Where a popup window opens against what the user clicked.
namespace PanelPlacement {

// The top-left corner of a window of `windowSize` whose visible part is inset by `margins` (room
// for a shadow), so that the visible part opens against `anchor`: centred on it, below it when the
// anchor is in the upper half of `available` and above it in the lower half, and moved as little as
// needed to stay inside `available`. Without an anchor the visible part opens at the top right of
// `available`. A point anchor is a 1x1 rectangle.
QPoint position(const QRect& anchor, const QSize& windowSize, const QMargins& margins,
                const QRect& available);

// The tallest window that position() can place against `anchor` without its visible part covering
// the anchor: the room between the anchor and the edge of `available` on the side the panel opens
// to, plus the margins. Without an anchor, the height of `available`.
int maximumHeight(const QRect& anchor, const QMargins& margins, const QRect& available);

// Where the status item most likely is when nothing says: a point at the right end of the edge of
// `screen` that a desktop panel takes from the `available` area, the bottom edge when it takes more
// there than at the top. Invalid when no panel takes room at the top or the bottom.
QRect panelEdgeAnchor(const QRect& screen, const QRect& available);

} // namespace PanelPlacement

} // namespace quayline
