#include "menubar/PanelPlacement.h"

#include <algorithm>

namespace quayline {

namespace {
// `start` moved as little as needed so that [start, start + length) lies inside [low, high); a
// length larger than the range starts at `low`.
int keepInside(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high - length));
}

bool opensAbove(const QRect& anchor, const QRect& available)
{
    return anchor.center().y() > available.center().y();
}
} // namespace

int PanelPlacement::maximumHeight(const QRect& anchor, const QMargins& margins, const QRect& available)
{
    if (!anchor.isValid())
        return available.height();
    // The anchor may reach past the available area (a panel's icon lies on the panel).
    const int room =
        opensAbove(anchor, available) ? anchor.top() - available.top() : available.bottom() - anchor.bottom();
    return std::clamp(room, 0, available.height()) + margins.top() + margins.bottom();
}

QRect PanelPlacement::panelEdgeAnchor(const QRect& screen, const QRect& available)
{
    const int top = available.top() - screen.top();
    const int bottom = screen.bottom() - available.bottom();
    if (top <= 0 && bottom <= 0)
        return {};
    return QRect(QPoint(available.right(), bottom > top ? screen.bottom() : screen.top()), QSize(1, 1));
}

QPoint PanelPlacement::position(const QRect& anchor, const QSize& windowSize, const QMargins& margins,
                                const QRect& available)
{
    const int width = windowSize.width() - margins.left() - margins.right();
    const int height = windowSize.height() - margins.top() - margins.bottom();
    int x = 0;
    int y = 0;
    if (anchor.isValid()) {
        x = anchor.center().x() - width / 2;
        y = opensAbove(anchor, available) ? anchor.top() - height : anchor.bottom() + 1;
    } else {
        x = available.right() + 1 - width;
        y = available.top();
    }
    x = keepInside(x, width, available.left(), available.right() + 1);
    y = keepInside(y, height, available.top(), available.bottom() + 1);
    return QPoint(x - margins.left(), y - margins.top());
}

} // namespace quayline
