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
    if (std::floor(devicePixelRatio) != devicePixelRatio)
        return;

    const QFontMetricsF metrics(font);
    const double overhang = std::max(-metrics.minLeftBearing(), -metrics.minRightBearing());
    m_margin = static_cast<int>(std::ceil(std::max(0.0, overhang) * devicePixelRatio)) + 2;

    m_image =
        QImage(Renderer::pixels(m_textWidth, devicePixelRatio) + 2 * m_margin,
               Renderer::pixels(Renderer::height, devicePixelRatio), QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(devicePixelRatio);
    m_image.fill(Qt::transparent);
    {
        QPainter painter(&m_image);
        m_line->draw(painter, QPointF(m_margin / devicePixelRatio, Renderer::textTop(m_textHeight)));
    }
    // Composed pixel for pixel, so the strip is copied at its own resolution.
    m_image.setDevicePixelRatio(1);
}

TickerStrip::~TickerStrip() = default;
TickerStrip::TickerStrip(TickerStrip&&) noexcept = default;
TickerStrip& TickerStrip::operator=(TickerStrip&&) noexcept = default;

bool TickerStrip::matches(const QList<MenuBarTickerSegment>& segments, qreal devicePixelRatio,
                          const QColor& labelColor, const QFont& font, RisingColour rising) const
{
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
    const double width = Renderer::viewportWidth(viewportWidth);
    const double phase = std::fmod(offset, m_cycle);
    QImage image(frameSize(viewportWidth, m_devicePixelRatio), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (m_image.isNull()) {
        image.setDevicePixelRatio(m_devicePixelRatio);
        QPainter painter(&image);
        Renderer::drawCopies(painter, *m_line, phase, m_cycle, width, m_devicePixelRatio);
        return image;
    }
    {
        QPainter painter(&image);
        for (double x = -phase; x < width; x += m_cycle)
            painter.drawImage(QPoint(Renderer::copyOrigin(x, m_devicePixelRatio) - m_margin, 0), m_image);
    }
    image.setDevicePixelRatio(m_devicePixelRatio);
    return image;
}

void TickerStrip::drawFrame(QPainter& painter, const QPointF& origin, double offset,
                            double viewportWidth) const
{
    if (m_image.isNull()) {
        painter.drawImage(origin, frame(offset, viewportWidth));
        return;
    }
    // The parts of the copies inside the frame, each copied at whole device pixels as in frame().
    const double width = Renderer::viewportWidth(viewportWidth);
    const double phase = std::fmod(offset, m_cycle);
    const int frameWidth = frameSize(viewportWidth, m_devicePixelRatio).width();
    for (double x = -phase; x < width; x += m_cycle) {
        const int left = Renderer::copyOrigin(x, m_devicePixelRatio) - m_margin;
        const int from = std::max(left, 0);
        const int to = std::min(left + m_image.width(), frameWidth);
        if (from >= to)
            continue;
        const QRectF source(from - left, 0, to - from, m_image.height());
        const QRectF target(origin + QPointF(from / m_devicePixelRatio, 0),
                            source.size() / m_devicePixelRatio);
        painter.drawImage(target, m_image, source);
    }
}

} // namespace quayline
