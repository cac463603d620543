/*
 * Builds a TickerStrip from the segments, font, colours and device pixel ratio: the styled text is
 * laid out once as a SingleLineText, and its width gives the cycle. At a whole ratio, tile() draws
 * the strip into 512-pixel tiles as they are needed. forEachPiece() then cuts each copy of the
 * strip that falls in a frame into pieces of tiles, lets go of tiles no piece used, and passes the
 * pieces to frame() or drawFrame(). At a fractional ratio, frame() instead paints the text copies
 * with MenuBarTickerRenderer::drawCopies for each frame, and drawFrame() draws that image.
 */
#include "menubar/TickerStrip.h"

#include "menubar/MenuBarTickerRenderer.h"
#include "menubar/SingleLineText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quayline {

namespace Renderer = MenuBarTickerRenderer;

TickerStrip::TickerStrip(const QList<MenuBarTickerSegment>& segments, qreal devicePixelRatio,
                         const QColor& labelColor, const QFont& font, RisingColour rising)
    : m_segments(segments)
    , m_devicePixelRatio(devicePixelRatio)
    , m_labelColor(labelColor)
    , m_font(font)
    , m_risingColour(rising)
{
    m_line =
        std::make_unique<SingleLineText>(Renderer::attributedTickerText(segments, labelColor, rising), font);
    m_textWidth = m_line->width();
    m_textHeight = m_line->height();
    m_cycle = Renderer::cycle(m_textWidth);
    // A fractional ratio, such as 1.5, leaves m_tiled false, and no strip size is set.
    if (std::floor(devicePixelRatio) != devicePixelRatio)
        return;

    const QFontMetricsF metrics(font);
    // Negative bearings measure how far glyphs reach past their advance; the larger of the two
    // sides is used.
    const double overhang = std::max(-metrics.minLeftBearing(), -metrics.minRightBearing());
    // The overhang is converted to device pixels, rounded up, and 2 is added: a bearing of -1.5
    // points at ratio 2 gives ceil(3) + 2 = 5 pixels.
    m_margin = static_cast<int>(std::ceil(std::max(0.0, overhang) * devicePixelRatio)) + 2;

    m_stripSize = QSize(Renderer::pixels(m_textWidth, devicePixelRatio) + 2 * m_margin,
                        Renderer::pixels(Renderer::height, devicePixelRatio));
    m_tiled = true;
}

TickerStrip::~TickerStrip() = default;
TickerStrip::TickerStrip(TickerStrip&&) noexcept = default;
TickerStrip& TickerStrip::operator=(TickerStrip&&) noexcept = default;

bool TickerStrip::matches(const QList<MenuBarTickerSegment>& segments, qreal devicePixelRatio,
                          const QColor& labelColor, const QFont& font, RisingColour rising) const
{
    // The segment list, the costliest comparison, is compared last.
    return m_devicePixelRatio == devicePixelRatio && m_labelColor == labelColor && m_font == font &&
           m_risingColour == rising && m_segments == segments;
}

QSize TickerStrip::frameSize(double viewportWidth, qreal devicePixelRatio)
{
    return QSize(Renderer::pixels(Renderer::viewportWidth(viewportWidth), devicePixelRatio),
                 Renderer::pixels(Renderer::height, devicePixelRatio));
}

QImage TickerStrip::frame(double offset, double viewportWidth) const
{
    QImage image(frameSize(viewportWidth, m_devicePixelRatio), QImage::Format_ARGB32_Premultiplied);
    // A transparent fill leaves the gaps between copies empty.
    image.fill(Qt::transparent);
    if (!m_tiled) {
        // The renderer draws in points, so the ratio is set before painting.
        image.setDevicePixelRatio(m_devicePixelRatio);
        QPainter painter(&image);
        Renderer::drawCopies(painter, *m_line, std::fmod(offset, m_cycle), m_cycle,
                             Renderer::viewportWidth(viewportWidth), m_devicePixelRatio);
        return image;
    }
    {
        QPainter painter(&image);
        // Here the ratio is set only after painting, so the painter places the pieces at
        // device-pixel coordinates.
        forEachPiece(offset, viewportWidth, [&painter](const QImage& tile, const QRect& part, int x) {
            painter.drawImage(QPoint(x, 0), tile, part);
        });
    }
    image.setDevicePixelRatio(m_devicePixelRatio);
    return image;
}

void TickerStrip::drawFrame(QPainter& painter, const QPointF& origin, double offset,
                            double viewportWidth) const
{
    if (!m_tiled) {
        painter.drawImage(origin, frame(offset, viewportWidth));
        return;
    }
    // Each piece copied at whole device pixels, as in frame().
    forEachPiece(offset, viewportWidth, [&](const QImage& tile, const QRect& part, int x) {
        // The device-pixel x and the piece's size are divided by the ratio to give points in the
        // painter's coordinates.
        const QRectF target(origin + QPointF(x / m_devicePixelRatio, 0),
                            QSizeF(part.size()) / m_devicePixelRatio);
        painter.drawImage(target, tile, QRectF(part));
    });
}

void TickerStrip::forEachPiece(double offset, double viewportWidth,
                               const std::function<void(const QImage&, const QRect&, int)>& draw) const
{
    const double width = Renderer::viewportWidth(viewportWidth);
    const double phase = std::fmod(offset, m_cycle);
    const int frameWidth = frameSize(viewportWidth, m_devicePixelRatio).width();
    std::map<int, QImage> used;
    // One pass per copy of the strip: copies start at -phase and repeat every cycle while their
    // start lies left of the viewport's right edge.
    for (double x = -phase; x < width; x += m_cycle) {
        // The copy of the strip whose left edge is at `left`, from the frame's pixel `from` to `to`.
        const int left = Renderer::copyOrigin(x, m_devicePixelRatio) - m_margin;
        // The copy's right end, clipped to the frame.
        const int to = std::min(left + m_stripSize.width(), frameWidth);
        // The copy is cut at tile edges. With left -100, a 1200-pixel strip and an 800-pixel
        // frame, tile 0 gives its pixels 100 to 511 at frame x 0, and then tile 1 gives its pixels
        // 0 to 387 at x 412.
        for (int from = std::max(left, 0); from < to;) {
            const int index = (from - left) / tileWidth;
            const int end = std::min(to, left + (index + 1) * tileWidth);
            const QImage& image = tile(index);
            // Notes each tile a piece uses; QImage copies share their pixel data.
            used.try_emplace(index, image);
            draw(image, QRect(from - left - index * tileWidth, 0, end - from, m_stripSize.height()), from);
            from = end;
        }
    }
    // Tiles that no piece used in this frame are let go, so the cache holds only the tiles in
    // view.
    m_tiles = std::move(used);
}

const QImage& TickerStrip::tile(int index) const
{
    if (const auto found = m_tiles.find(index); found != m_tiles.end())
        return found->second;
    const int left = index * tileWidth;
    // The last tile is narrower when the strip does not end on a tile edge: tile 2 of a 1200-pixel
    // strip is 176 pixels wide.
    QImage image(std::min(tileWidth, m_stripSize.width() - left), m_stripSize.height(),
                 QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter works in points, so the text position below is given in
    // points.
    image.setDevicePixelRatio(m_devicePixelRatio);
    image.fill(Qt::transparent);
    {
        // The strip's text moved left by whole device pixels, so its glyphs fall on the pixel grid
        // as they do in the whole strip.
        QPainter painter(&image);
        m_line->draw(painter,
                     QPointF((m_margin - left) / m_devicePixelRatio, Renderer::textTop(m_textHeight)));
    }
    // Composed pixel for pixel, so the tile is copied at its own resolution.
    image.setDevicePixelRatio(1);
    // The new tile stays cached until a forEachPiece() pass uses no piece of it.
    return m_tiles.emplace(index, std::move(image)).first->second;
}

} // namespace quayline
