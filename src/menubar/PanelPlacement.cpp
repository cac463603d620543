#include "menubar/PanelPlacement.h"

#include <algorithm>

namespace {
// `start` moved as little as needed so that [start, start + length) lies inside [low, high); a
// length larger than the range starts at `low`.
int keepInside(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high - length));
}
} // namespace

QPoint PanelPlacement::position(const QRect& anchor, const QSize& windowSize, const QMargins& margins,
                                const QRect& available)
{
    const int width = windowSize.width() - margins.left() - margins.right();
    const int height = windowSize.height() - margins.top() - margins.bottom();
    int x = 0;
    int y = 0;
    if (anchor.isValid()) {
        x = anchor.center().x() - width / 2;
        const bool lowerHalf = anchor.center().y() > available.center().y();
        y = lowerHalf ? anchor.top() - height : anchor.bottom() + 1;
    } else {
        x = available.right() + 1 - width;
        y = available.top();
    }
    x = keepInside(x, width, available.left(), available.right() + 1);
    y = keepInside(y, height, available.top(), available.bottom() + 1);
    return QPoint(x - margins.left(), y - margins.top());
}
