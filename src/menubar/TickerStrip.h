#pragma once

#include "format/QuoteText.h"
#include "format/TrendHue.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <memory>

class QPainter;

namespace quayline {

class SingleLineText;

// The ticker strip styled and measured once, so that a frame costs only its drawing. At a whole
// device pixel ratio the strip is also drawn once into an image, and a frame is a few image copies;
// at a fractional ratio a text copy cannot be moved by whole pixels without changing how its glyphs
// fall on the pixel grid, so the laid-out text is drawn for each frame. Either way the frames are
// pixel for pixel those of MenuBarTickerRenderer::image().
class TickerStrip {
public:
    TickerStrip(const QList<MenuBarTickerSegment>& segments, qreal devicePixelRatio, const QColor& labelColor,
                const QFont& font, RisingColour rising = RisingColour::Green);
    ~TickerStrip();
    TickerStrip(TickerStrip&&) noexcept;
    TickerStrip& operator=(TickerStrip&&) noexcept;

    // True when this strip was made from exactly these inputs and can be reused.
    bool matches(const QList<MenuBarTickerSegment>& segments, qreal devicePixelRatio,
                 const QColor& labelColor, const QFont& font,
                 RisingColour rising = RisingColour::Green) const;
    bool matchesFont(const QFont& font) const { return m_font == font; }

    double textWidth() const { return m_textWidth; }
    double textHeight() const { return m_textHeight; }
    double cycle() const { return m_cycle; }

    // The ticker image at `offset` through a viewport of `viewportWidth` points.
    QImage frame(double offset, double viewportWidth) const;
    // Draws frame(offset, viewportWidth) with its top left at `origin` (in the painter's points), pixel
    // for pixel as drawing that image there would: straight from the strip's image where there is one,
    // with no frame image made in between.
    void drawFrame(QPainter& painter, const QPointF& origin, double offset, double viewportWidth) const;
    // The size of a frame in device pixels.
    static QSize frameSize(double viewportWidth, qreal devicePixelRatio);

private:
    QList<MenuBarTickerSegment> m_segments;
    qreal m_devicePixelRatio;
    QColor m_labelColor;
    QFont m_font;
    RisingColour m_risingColour;
    double m_textWidth = 0;
    double m_textHeight = 0;
    double m_cycle = 1;
    std::unique_ptr<SingleLineText> m_line;
    // Device pixels of room on each side of the text in m_image, for glyphs that overhang it.
    int m_margin = 0;
    // One copy of the text drawn with its origin at (m_margin, top), the full height of a frame; null
    // at a fractional ratio.
    QImage m_image;
};

} // namespace quayline
