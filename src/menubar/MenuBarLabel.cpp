#include "menubar/MenuBarLabel.h"

#include "menubar/MenuBarColors.h"
#include "menubar/MenuBarFonts.h"
#include "menubar/MenuBarLabelRenderer.h"
#include "menubar/MenuBarTickerRenderer.h"
#include "menubar/TickerAnimation.h"
#include "state/AppState.h"

MenuBarLabel::MenuBarLabel(AppState& state, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_ticker(TickerAnimation::of(state))
    , m_labelColor(MenuBarColors::defaultLabelColor())
{
    connect(&m_ticker, &TickerAnimation::changed, this, &MenuBarLabel::update);
    connect(&m_ticker, &TickerAnimation::offsetChanged, this, &MenuBarLabel::updateFrame);
    update();
}

void MenuBarLabel::setDevicePixelRatio(qreal ratio)
{
    if (ratio <= 0 || ratio == m_devicePixelRatio)
        return;
    m_devicePixelRatio = ratio;
    update();
}

void MenuBarLabel::setLabelColor(const QColor& color)
{
    if (color == m_labelColor)
        return;
    m_labelColor = color;
    update();
}

void MenuBarLabel::setDrawsImage(bool draws)
{
    if (draws == m_drawsImage)
        return;
    m_drawsImage = draws;
    update();
}

void MenuBarLabel::update()
{
    m_scrolling = m_ticker.isScrollActive();
    if (m_scrolling) {
        const QList<MenuBarTickerSegment>& segments = m_ticker.segments();
        const QFont font = MenuBarFonts::tickerFont();
        if (!m_strip || !m_strip->matches(segments, m_devicePixelRatio, m_labelColor, font)) {
            m_strip.emplace(segments, m_devicePixelRatio, m_labelColor, font);
            m_ticker.setWrapLength(MenuBarTickerRenderer::wrapLength(m_strip->cycle()));
        }
        m_accessibleText = m_ticker.text();
    } else {
        m_strip.reset();
        const MenuBarSummary& summary = m_state.summary();
        m_accessibleText = summary.prefix + summary.priceText;
    }
    draw();
    Q_EMIT updated();
}

void MenuBarLabel::updateFrame()
{
    if (!m_scrolling || !m_drawsImage)
        return;
    draw();
    Q_EMIT updated();
}

void MenuBarLabel::draw()
{
    if (!m_drawsImage)
        m_image = QImage();
    else if (m_strip)
        m_image = m_strip->frame(m_ticker.offset(), m_state.quoteTickerWidth());
    else
        m_image = MenuBarLabelRenderer::image(m_state.summary(), m_devicePixelRatio, m_labelColor);
}
