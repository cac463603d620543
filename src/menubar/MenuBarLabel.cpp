/*
 * Turns the app state into the status-item label. update() reads the ticker animation, the
 * headline cycle and the state, and stores them only when something shown differs. It then calls
 * invalidate(), which marks the strip and the image stale and emits updated(). Drawing happens
 * only on demand: the const readers image(), imageSize() and paint() call draw() or
 * prepareStrip(), which fill the mutable caches. While scrolling, the TickerStrip is made again
 * only when its inputs or the ticker font change, and an offset change marks only the image stale.
 * Otherwise draw() renders the headline and cross-fades from the previous one during a cycle step.
 */
#include "menubar/MenuBarLabel.h"

#include "menubar/HeadlineCycle.h"
#include "menubar/MenuBarColors.h"
#include "menubar/MenuBarFonts.h"
#include "menubar/MenuBarLabelRenderer.h"
#include "menubar/MenuBarTickerRenderer.h"
#include "menubar/TickerAnimation.h"
#include "state/AppState.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quayline {

MenuBarLabel::MenuBarLabel(AppState& state, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_ticker(TickerAnimation::of(state))
    , m_cycle(HeadlineCycle::of(state))
    , m_labelColor(MenuBarColors::defaultLabelColor())
{
    connect(&m_ticker, &TickerAnimation::changed, this, &MenuBarLabel::update);
    connect(&m_cycle, &HeadlineCycle::changed, this, &MenuBarLabel::update);
    // A fade step changes only the static image, so the strip is left alone, and the step is
    // ignored while scrolling or while no image is drawn.
    connect(&m_cycle, &HeadlineCycle::fadeChanged, this, [this] {
        if (m_scrolling || !m_drawsImage)
            return;
        m_imageStale = true;
        Q_EMIT updated();
    });
    // Offset changes are frames: unlike changed, they mark only the image stale and leave the
    // strip unchecked.
    connect(&m_ticker, &TickerAnimation::offsetChanged, this, &MenuBarLabel::updateFrame);
    // m_followed is still false here, so this first call always stores the state and invalidates.
    update();
}

void MenuBarLabel::setDevicePixelRatio(qreal ratio)
{
    // Non-positive ratios are dropped; imageSize() divides by the ratio.
    if (ratio <= 0 || ratio == m_devicePixelRatio)
        return;
    m_devicePixelRatio = ratio;
    invalidate();
}

void MenuBarLabel::setLabelColor(const QColor& color)
{
    if (color == m_labelColor)
        return;
    m_labelColor = color;
    invalidate();
}

void MenuBarLabel::setDrawsImage(bool draws)
{
    if (draws == m_drawsImage)
        return;
    m_drawsImage = draws;
    // The strip and image are freed, and invalidate() leaves both stale, so they are made again
    // once drawing resumes.
    if (!draws) {
        m_strip.reset();
        m_image = QImage();
    }
    invalidate();
}

void MenuBarLabel::update()
{
    const bool scrolling = m_ticker.isScrollActive();
    // Only one of segments or summary is filled and the other stays default, so the stored values
    // for the inactive mode are empty.
    QList<MenuBarTickerSegment> segments;
    MenuBarSummary summary;
    QString text;
    if (scrolling) {
        segments = m_ticker.segments();
        text = m_ticker.text();
    } else {
        // The cycling headline in place of the chosen one while it runs.
        summary = m_cycle.isActive() ? m_cycle.summary() : m_state.summary();
        text = summary.prefix + summary.priceText;
    }
    const double width = m_state.quoteTickerWidth();
    const RisingColour rising = m_state.displayStyle().risingColour();
    // Most changes of the state do not reach the label.
    if (m_followed && scrolling == m_scrolling && segments == m_segments && summary == m_summary &&
        width == m_tickerWidth && text == m_accessibleText && rising == m_risingColour)
        return;
    m_risingColour = rising;
    m_followed = true;
    m_scrolling = scrolling;
    m_segments = segments;
    m_summary = summary;
    m_tickerWidth = width;
    m_accessibleText = text;
    // Leaving scroll mode drops the strip; it is made again from the current segments when
    // scrolling resumes.
    if (!scrolling)
        m_strip.reset();
    invalidate();
}

void MenuBarLabel::updateFrame()
{
    // Only a scrolling frame depends on the offset; the static headline does not.
    if (!m_scrolling || !m_drawsImage)
        return;
    m_imageStale = true;
    Q_EMIT updated();
}

void MenuBarLabel::invalidate()
{
    m_stripStale = true;
    m_imageStale = true;
    Q_EMIT updated();
}

const QImage& MenuBarLabel::image() const
{
    // draw() refreshes the mutable cache first, so a const caller still gets the current image.
    draw();
    return m_image;
}

QSize MenuBarLabel::imageSize() const
{
    if (!m_drawsImage)
        return QSize(0, 0);
    // Converts device pixels to logical ones, rounding up: 161 pixels at ratio 2 give 81.
    const auto logical = [this](const QSize& pixels) {
        return QSize(int(std::ceil(pixels.width() / m_devicePixelRatio)),
                     int(std::ceil(pixels.height() / m_devicePixelRatio)));
    };
    // The scrolling size follows from the viewport width alone, so no frame is drawn just to be
    // measured.
    if (m_scrolling)
        return logical(TickerStrip::frameSize(m_state.quoteTickerWidth(), m_devicePixelRatio));
    draw();
    return m_image.isNull() ? QSize(0, 0) : logical(m_image.size());
}

void MenuBarLabel::paint(QPainter& painter, const QPoint& origin) const
{
    if (!m_drawsImage)
        return;
    if (m_scrolling) {
        // Bypasses draw(): m_image is neither made nor marked fresh by a painted frame.
        prepareStrip();
        m_strip->drawFrame(painter, origin, m_ticker.offset(), m_state.quoteTickerWidth());
        return;
    }
    draw();
    if (!m_image.isNull())
        painter.drawImage(origin, m_image);
}

const TickerStrip* MenuBarLabel::strip() const
{
    prepareStrip();
    // Points into the optional's contained strip; null while not scrolling or not drawing, since
    // both cases reset it.
    return m_strip ? &*m_strip : nullptr;
}

void MenuBarLabel::prepareStrip() const
{
    if (!m_scrolling || !m_drawsImage)
        return;
    // The system font can change without a change of the state; the cache notices it cheaply.
    const QFont& font = m_tickerFont.font();
    // Nothing changed since the last check and the font is the same, so a frame costs only the
    // font comparison.
    if (m_strip && !m_stripStale && m_strip->matchesFont(font))
        return;
    m_stripStale = false;
    // A stale flag alone does not force a rebuild: a strip that still matches the segments, ratio,
    // colour, font and rising colour is kept, with its wrap length unchanged.
    if (!m_strip || !m_strip->matches(m_segments, m_devicePixelRatio, m_labelColor, font, m_risingColour)) {
        m_strip.emplace(m_segments, m_devicePixelRatio, m_labelColor, font, m_risingColour);
        // May move the offset, which marks the image stale again.
        m_ticker.setWrapLength(MenuBarTickerRenderer::wrapLength(m_strip->cycle()));
    }
}

void MenuBarLabel::draw() const
{
    // Only a stale image is redrawn, and each redraw is counted for imagesDrawn().
    if (!m_imageStale || !m_drawsImage)
        return;
    // Runs before the flag is cleared, so if setWrapLength moves the offset and marks the image
    // stale, that mark is cleared and the frame below uses the moved offset.
    prepareStrip();
    m_imageStale = false;
    ++m_imagesDrawn;
    if (!m_scrolling) {
        m_image = MenuBarLabelRenderer::image(m_summary, m_devicePixelRatio, m_labelColor, m_risingColour);
        // Outside a cycle step the progress is 1, so the plain headline is kept with no blend.
        const double progress = m_cycle.isActive() ? m_cycle.fadeProgress() : 1;
        if (progress < 1) {
            // Cross-fade from the headline before the step: the old one fades out as the new one comes.
            const QImage from = MenuBarLabelRenderer::image(m_cycle.fadingFrom(), m_devicePixelRatio,
                                                            m_labelColor, m_risingColour);
            // The blend is as large as the larger image, so neither is clipped; both share the
            // top-left corner. At progress 0.25 the old headline is drawn at opacity 0.75 and the
            // new one at 0.25.
            QImage blend(std::max(from.width(), m_image.width()), std::max(from.height(), m_image.height()),
                         QImage::Format_ARGB32_Premultiplied);
            blend.setDevicePixelRatio(m_devicePixelRatio);
            blend.fill(Qt::transparent);
            QPainter painter(&blend);
            painter.setOpacity(1 - progress);
            painter.drawImage(QPoint(0, 0), from);
            painter.setOpacity(progress);
            painter.drawImage(QPoint(0, 0), m_image);
            painter.end();
            m_image = blend;
        }
        return;
    }
    // A scrolling frame is cut from the cached strip at the current offset and viewport width.
    m_image = m_strip->frame(m_ticker.offset(), m_state.quoteTickerWidth());
}

} // namespace quayline
