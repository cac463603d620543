#pragma once

#include "format/QuoteText.h"
#include "format/TrendHue.h"
#include "menubar/StyledText.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>

class QPainter;

namespace quayline {

class SingleLineText;

// The scrolling ticker: a window of the viewport's width onto an endless strip of every segment,
// repeated with a gap, moved left by the scroll offset.
namespace MenuBarTickerRenderer {

inline constexpr double height = 18;
inline constexpr double gap = 28;
inline constexpr double minimumWidth = 80;
inline constexpr double maximumWidth = 260;

// Symbol and spaces in the label colour, price and change in their trend colours.
StyledText segmentText(const MenuBarTickerSegment& segment, const QColor& labelColor,
                       RisingColour rising = RisingColour::Green);
// Every segment joined by the separator; "MARKET" when there are none.
StyledText attributedTickerText(const QList<MenuBarTickerSegment>& segments, const QColor& labelColor,
                                RisingColour rising = RisingColour::Green);

// The requested width rounded to whole points (halves away from zero) and clamped to 80...260.
double viewportWidth(double requested);
// Distance from one copy of the strip to the next: the text and the gap, rounded up, at least 1.
double cycle(double textWidth);
// The offset at which the scroll offset wraps: the most whole cycles that fit in 10000, at least one.
double wrapLength(double cycle);
// Top of the text, centred in the 18-point height and floored to whole points.
double textTop(double textHeight);
// Pixels of an image `points` long at `devicePixelRatio`.
int pixels(double points, qreal devicePixelRatio);
// Where a copy of the strip starting at `x` points is drawn, in whole device pixels. Both the
// from-scratch image and the cached strip place copies here, so both give the same pixels.
int copyOrigin(double x, qreal devicePixelRatio);

// Draws the copies of a laid-out strip that fall inside a viewport `width` points wide, the first at
// -phase.
void drawCopies(QPainter& painter, const SingleLineText& line, double phase, double cycle, double width,
                qreal devicePixelRatio);

// The ticker image at `offset`, styled, measured and drawn from scratch.
QImage image(const QList<MenuBarTickerSegment>& segments, double offset, double viewportWidth,
             qreal devicePixelRatio, const QColor& labelColor, const QFont& font,
             RisingColour rising = RisingColour::Green);

} // namespace MenuBarTickerRenderer

} // namespace quayline
