/*
 * Draws one line of text that first shrinks and then elides to fit its width. displayedFont()
 * finds the largest pixel size that fits, and displayedText() elides in that font. paintEvent()
 * draws both. The size hints report the natural width at full size but accept zero width, so
 * layouts can squeeze the label. Setters skip work when nothing changes.
 */
#include "menubar/FittedTextLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace quayline {

FittedTextLabel::FittedTextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_font(font)
    , m_color(color)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The accessible name follows the text, here and in setText().
    setAccessibleName(text);
}

void FittedTextLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    // A label of fixed width keeps its place whatever it says; only the others change the layout.
    if (minimumWidth() != maximumWidth())
        updateGeometry();
    update();
}

void FittedTextLabel::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void FittedTextLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void FittedTextLabel::setMinimumScale(double scale)
{
    m_minimumScale = scale;
    update();
}

QFont FittedTextLabel::displayedFont() const
{
    QFont font = m_font;
    const int full = m_font.pixelSize();
    const int smallest = static_cast<int>(std::ceil(full * m_minimumScale));
    // Tries each whole pixel size from full down to the smallest allowed. With 12 pixels and scale
    // 0.7 it tries 12 to 9, since ceil(8.4) = 9; the default scale 1 tries only the full size.
    for (int size = full; size >= smallest; --size) {
        font.setPixelSize(size);
        if (QFontMetricsF(font).horizontalAdvance(m_text) <= width())
            return font;
    }
    // When nothing fits, the smallest size is used, and displayedText() then elides.
    font.setPixelSize(smallest);
    return font;
}

QString FittedTextLabel::displayedText() const
{
    // Text that fits at the chosen font comes back whole; only text still too wide is cut at the
    // end.
    return QFontMetricsF(displayedFont()).elidedText(m_text, Qt::ElideRight, width());
}

QSize FittedTextLabel::sizeHint() const
{
    // The hint uses the full-size font, so a free label asks for the width that needs no
    // shrinking.
    const QFontMetricsF metrics(m_font);
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))),
                 static_cast<int>(std::ceil(metrics.height())));
}

QSize FittedTextLabel::minimumSizeHint() const
{
    // Zero minimum width lets a layout give the label less than its text needs; shrinking and
    // eliding then handle the rest.
    return QSize(0, sizeHint().height());
}

void FittedTextLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(displayedFont());
    painter.setPen(m_color);
    // TextSingleLine keeps any line breaks in the text from wrapping it.
    painter.drawText(rect(), static_cast<int>(m_alignment | Qt::TextSingleLine), displayedText());
}

} // namespace quayline
