/*
 * Turns the app state into the label's text and guide. update() picks a window onto the ticker
 * while the ticker scrolls and the headline otherwise, and assign() emits changed() only when
 * either string differs. In ticker mode the step timer moves the window's start by one character
 * per tick and calls update() again. The timer runs only while the label is active and the ticker
 * text is longer than the window. Changes from TickerAnimation and changes of activity both lead
 * to update().
 */
#include "menubar/StatusTextLabel.h"

#include "menubar/TickerAnimation.h"
#include "state/AppState.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
// The ticker font's digits are about 7 points wide; panels draw the label in their own font.
constexpr double pointsPerCharacter = 7.0;
// The fewest characters a ticker window holds, whatever width it is given.
constexpr int shortestWindow = 8;

// The same text with every digit as 0: as wide as any price of that many digits.
QString zeroedDigits(QString text)
{
    for (QChar& character : text) {
        if (character.isDigit())
            character = u'0';
    }
    return text;
}
} // namespace

StatusTextLabel::StatusTextLabel(AppState& state, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_ticker(TickerAnimation::of(state))
{
    m_stepTimer.setInterval(stepIntervalMs);
    connect(&m_stepTimer, &QTimer::timeout, this, &StatusTextLabel::step);
    connect(&m_ticker, &TickerAnimation::changed, this, &StatusTextLabel::update);
    // Works out the first text and guide at once, before any signal arrives.
    update();
}

void StatusTextLabel::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

QString StatusTextLabel::headlineText(const MenuBarSummary& summary)
{
    QString text = summary.prefix + summary.priceText;
    switch (summary.trend) {
    case TrendDirection::Up:
        text += u" \u25B2"_s;
        break;
    case TrendDirection::Down:
        text += u" \u25BC"_s;
        break;
    case TrendDirection::Flat:
        break;
    }
    return text;
}

int StatusTextLabel::windowLength(double width)
{
    // A width that is NaN or infinite falls back to the shortest window.
    if (!std::isfinite(width))
        return shortestWindow;
    // For example, 100 points gives lround(14.3) = 14 characters, and 40 points gives 6, which is
    // raised to 8.
    return std::max(shortestWindow, static_cast<int>(std::lround(width / pointsPerCharacter)));
}

QString StatusTextLabel::tickerWindow(const QString& text, int start, int length)
{
    // Text that fits whole is shown as it is, with no separator and no scrolling.
    if (text.size() <= length)
        return text;
    const QString cycle = text + QStringView(QuoteText::tickerSeparator).toString();
    // A start past the end wraps round: 23 in a 10-character cycle starts at 3.
    start %= cycle.size();
    QString window = cycle.mid(start, length);
    // A window that runs past the cycle's end is filled from the cycle's start: start 8 and length
    // 4 in a 10-character cycle give characters 8, 9, 0 and 1.
    while (window.size() < length)
        window += cycle.left(length - window.size());
    return window;
}

void StatusTextLabel::update()
{
    if (m_ticker.isScrollActive()) {
        const QString& tickerText = m_ticker.text();
        const int length = windowLength(m_state.quoteTickerWidth());
        if (tickerText != m_tickerText) {
            m_tickerText = tickerText;
            // A new, shorter text can leave the start past its cycle, so the start goes back to 0.
            if (m_tickerStart >=
                tickerText.size() + QStringView(QuoteText::tickerSeparator).toString().size())
                m_tickerStart = 0;
        }
        m_headlinePrefix.clear();
        // The window moves only while the label is shown and only if the text does not fit in it.
        const bool moves = m_active && tickerText.size() > length;
        if (moves && !m_stepTimer.isActive())
            m_stepTimer.start();
        else if (!moves)
            m_stepTimer.stop();
        // The guide is a run of zeros as long as the window, or as the text if the text is
        // shorter.
        assign(tickerWindow(tickerText, m_tickerStart, length),
               QString(std::min<qsizetype>(length, tickerText.size()), u'0'));
        return;
    }
    // In headline mode the stepping stops and the ticker start is reset, so the next ticker run
    // begins at the text's first character.
    m_stepTimer.stop();
    m_tickerText.clear();
    m_tickerStart = 0;
    const MenuBarSummary& summary = m_state.summary();
    const QString text = headlineText(summary);
    // The guide only grows while the headline stays the same instrument, so a price that gains or
    // loses a digit does not make the panel jump back and forth.
    QString guide = zeroedDigits(summary.prefix + summary.priceText) + u" \u25B2"_s;
    // The arrow always counts in the guide, so a flat trend, which shows no arrow, still leaves
    // room for one.
    if (summary.prefix == m_headlinePrefix && m_guide.size() > guide.size())
        guide = m_guide;
    m_headlinePrefix = summary.prefix;
    assign(text, guide);
}

void StatusTextLabel::step()
{
    const QString cycle = m_tickerText + QStringView(QuoteText::tickerSeparator).toString();
    // Wraps at the cycle's length; the max keeps the modulo off zero when the cycle is empty.
    m_tickerStart = (m_tickerStart + 1) % std::max<qsizetype>(1, cycle.size());
    update();
}

void StatusTextLabel::assign(const QString& text, const QString& guide)
{
    // Nothing is emitted for unchanged values, so a step that lands on the same window causes no
    // redraw.
    if (text == m_text && guide == m_guide)
        return;
    m_text = text;
    m_guide = guide;
    Q_EMIT changed();
}

} // namespace quayline
