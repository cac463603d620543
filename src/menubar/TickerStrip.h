#pragma once

#include "format/QuoteText.h"
#include "format/TrendHue.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRect>
#include <functional>
#include <map>
#include <memory>

class QPainter;

namespace quayline {

class SingleLineText;

// The ticker strip styled and measured once, so that a frame costs only its drawing. At a whole
// device pixel ratio the strip is also drawn into images, and a frame is a few image copies. The images
// are tiles of the strip drawn as the scrolling reaches them, and those that leave the frame are let go,
// so that what the strip holds does not grow with the number of instruments; at a fractional ratio a text
// copy cannot be moved by whole pixels without changing how its glyphs fall on the pixel grid, so the
// laid-out text is drawn for each frame. Either way the frames are pixel for pixel those of
// MenuBarTickerRenderer::image().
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
    // Width in device pixels of the tiles the strip is drawn in.
    static constexpr int tileWidth = 512;
    // How many tiles the strip holds now.
    int tilesHeld() const { return static_cast<int>(m_tiles.size()); }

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
    // The pieces of the strip's tiles inside a frame, left to right: the tile, the part of it, and
    // where that part goes in the frame (device pixels from its left edge). Tiles no piece uses are
    // let go afterwards.
    void forEachPiece(double offset, double viewportWidth,
                      const std::function<void(const QImage&, const QRect&, int)>& draw) const;
    const QImage& tile(int index) const;

    // Whether the strip is drawn into tiles: at a whole device pixel ratio.
    bool m_tiled = false;
    // Device pixels of room on each side of the text in the strip, for glyphs that overhang it.
    int m_margin = 0;
    // The strip: one copy of the text drawn with its origin at (m_margin, top), the full height of a
    // frame, this many device pixels wide.
    QSize m_stripSize;
    // The tiles drawn so far and still in use, by index; tile i holds the strip's device pixels from
    // i * tileWidth on.
    mutable std::map<int, QImage> m_tiles;
};

} // namespace quayline
