/*
 * Lays out styled text once, in the constructor, as one line that never wraps and takes its width
 * and height from that line, so that draw() only paints the stored layout.
 */
#include "menubar/SingleLineText.h"

#include <QPainter>
#include <QTextLine>
#include <QTextOption>

namespace quayline {

SingleLineText::SingleLineText(const StyledText& text, const QFont& font)
    : m_layout(std::make_unique<QTextLayout>(text.text, font))
    , m_formats(text.formats)
{
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    m_layout->setTextOption(option);
    m_layout->setFormats(m_formats);
    // Caching keeps the shaped glyphs with the layout, so repeated draw() calls do not shape the
    // text again.
    m_layout->setCacheEnabled(true);
    m_layout->beginLayout();
    QTextLine line = m_layout->createLine();
    // If no line can be made, the width and height stay 0.
    if (line.isValid()) {
        line.setLeadingIncluded(false);
        // Without wrapping, the line only needs to be wide enough for all of the text.
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
        m_width = line.naturalTextWidth();
        m_height = line.height();
    }
    m_layout->endLayout();
}

void SingleLineText::draw(QPainter& painter, const QPointF& origin) const
{
    m_layout->draw(&painter, origin);
}

} // namespace quayline
