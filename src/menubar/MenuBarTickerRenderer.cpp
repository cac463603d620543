/*
 * Lays out and draws the scrolling ticker from scratch. attributedTickerText() joins each
 * segment's styled text with the ticker separator, and cycle() adds the gap to give the repeat
 * length. image() draws enough copies to cover the clamped viewport, shifted left by the offset
 * modulo that length. The numeric helpers are public, so a cached strip can place copies on the
 * same device pixels.
 */
#include "menubar/MenuBarTickerRenderer.h"

#include "menubar/MenuBarColors.h"
#include "menubar/SingleLineText.h"

#include <QCoreApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quayline {

namespace MenuBarTickerRenderer {

StyledText segmentText(const MenuBarTickerSegment& segment, const QColor& labelColor, RisingColour rising)
{
    StyledText text;
    text.append(segment.leadingText, labelColor);
    text.append(u" "_s, labelColor);
    text.append(segment.valueText, MenuBarColors::trendColor(segment.valueTrend, labelColor, rising));
    // An absent or empty detail is dropped together with its space, so no trailing space follows
    // the value.
    if (segment.detailText && !segment.detailText->isEmpty()) {
        text.append(u" "_s, labelColor);
        text.append(*segment.detailText, MenuBarColors::trendColor(segment.detailTrend, labelColor, rising));
    }
    return text;
}

StyledText attributedTickerText(const QList<MenuBarTickerSegment>& segments, const QColor& labelColor,
                                RisingColour rising)
{
    StyledText text;
    if (segments.isEmpty()) {
        // With no segments, the ticker shows a single translated placeholder in the label colour.
        text.append(QCoreApplication::translate("QuoteText", "MARKET"), labelColor);
        return text;
    }
    const QString separator = QString::fromUtf16(QuoteText::tickerSeparator);
    for (qsizetype index = 0; index < segments.size(); ++index) {
        if (index > 0)
            text.append(separator, labelColor);
        text.append(segmentText(segments.at(index), labelColor, rising));
    }
    return text;
}

double viewportWidth(double requested)
{
    // std::round takes halves away from zero.
    return std::clamp(std::round(requested), minimumWidth, maximumWidth);
}

double cycle(double textWidth)
{
    // Text 123.4 points wide plus the 28-point gap gives a cycle of 152.
    return std::max(1.0, std::ceil(textWidth + gap));
}

double wrapLength(double cycleLength)
{
    constexpr double limit = 10000;
    // A 152-point cycle fits floor(10000 / 152) = 65 times, so the offset wraps at 9880, where the
    // strip looks the same; a cycle longer than 10000 wraps after one cycle.
    return std::max(1.0, std::floor(limit / cycleLength)) * cycleLength;
}

double textTop(double textHeight)
{
    // A 15-point line gives floor(1.5) = 1.
    return std::floor((height - textHeight) * 0.5);
}

int pixels(double points, qreal devicePixelRatio)
{
    return std::max(1, static_cast<int>(std::ceil(points * devicePixelRatio)));
}

int copyOrigin(double x, qreal devicePixelRatio)
{
    // Rounds to the nearest device pixel: x = -10.3 at ratio 2 gives -21.
    return static_cast<int>(std::lround(x * devicePixelRatio));
}

void drawCopies(QPainter& painter, const SingleLineText& line, double phase, double cycleLength, double width,
                qreal devicePixelRatio)
{
    const double top = textTop(line.height());
    // For a non-negative offset the first copy starts at or left of 0, and a copy follows every
    // cycle until the next would start at or past the right edge; each start is snapped to a whole
    // device pixel.
    for (double x = -phase; x < width; x += cycleLength)
        line.draw(painter, QPointF(copyOrigin(x, devicePixelRatio) / devicePixelRatio, top));
}

QImage image(const QList<MenuBarTickerSegment>& segments, double offset, double requestedWidth,
             qreal devicePixelRatio, const QColor& labelColor, const QFont& font, RisingColour rising)
{
    const double width = viewportWidth(requestedWidth);
    const SingleLineText line(attributedTickerText(segments, labelColor, rising), font);
    const double cycleLength = cycle(line.width());
    // fmod keeps the sign of the offset: offset 400 with a 152-point cycle gives phase 96.
    const double phase = std::fmod(offset, cycleLength);

    // The image is the fixed 18 points high whatever the text height; the text is centred inside
    // it by textTop().
    QImage image(pixels(width, devicePixelRatio), pixels(height, devicePixelRatio),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawCopies(painter, line, phase, cycleLength, width, devicePixelRatio);
    return image;
}

} // namespace MenuBarTickerRenderer

} // namespace quayline
