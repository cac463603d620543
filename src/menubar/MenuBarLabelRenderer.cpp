/*
 * Builds and rasterises the static label. styledSummary() colours the prefix with the label colour
 * and the price by its trend. image() lays that out in the label font and draws it into a
 * transparent image at the given pixel ratio.
 */
#include "menubar/MenuBarLabelRenderer.h"

#include "menubar/MenuBarColors.h"
#include "menubar/MenuBarFonts.h"
#include "menubar/SingleLineText.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quayline {

namespace MenuBarLabelRenderer {

StyledText styledSummary(const MenuBarSummary& summary, const QColor& labelColor, RisingColour rising)
{
    StyledText text;
    text.append(summary.prefix, labelColor);
    text.append(summary.priceText, MenuBarColors::trendColor(summary.trend, labelColor, rising));
    return text;
}

QImage image(const MenuBarSummary& summary, qreal devicePixelRatio, const QColor& labelColor,
             RisingColour rising)
{
    const SingleLineText line(styledSummary(summary, labelColor, rising), MenuBarFonts::labelFont());
    // The logical size is rounded up, then scaled and rounded up again, and max(1, …) keeps an
    // empty summary from giving a null image: text 50.3 by 15.2 at ratio 1.5 gives 77 by 24
    // pixels.
    const double width = std::ceil(line.width());
    const double height = std::ceil(line.height());
    QImage image(std::max(1, static_cast<int>(std::ceil(width * devicePixelRatio))),
                 std::max(1, static_cast<int>(std::ceil(height * devicePixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter works in logical units, so the line is drawn at logical
    // coordinates.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    line.draw(painter, QPointF(0, 0));
    return image;
}

} // namespace MenuBarLabelRenderer

} // namespace quayline
