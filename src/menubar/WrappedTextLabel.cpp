/*
 * Draws a text wrapped to the widget's width in at most a given number of lines, the last of which
 * takes all remaining text and is elided on the right. The static wrap() does the layout;
 * lines(width) applies it to the label's own text, font and limit, and both heightForWidth() and
 * paintEvent() go through it, so the height a layout reserves and the lines painted always agree.
 */
#include "menubar/WrappedTextLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace quayline {

WrappedTextLabel::WrappedTextLabel(const QString& text, const QFont& font, const QColor& color,
                                   int maximumLines, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_font(font)
    , m_color(color)
    , m_maximumLines(maximumLines)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a layout does not ask heightForWidth(), and the label would keep a
    // single-line height whatever its width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

QStringList WrappedTextLabel::wrap(const QString& text, const QFont& font, double width, int maximumLines)
{
    QStringList lines;
    if (text.isEmpty() || width <= 0 || maximumLines <= 0)
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lastStart = -1;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Stops before laying out the last allowed line and keeps its start. With maximumLines 1
        // the list is still empty, so the start is 0 and the whole text becomes one elided line.
        if (lines.size() == maximumLines - 1) {
            lastStart = line.textStart();
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // lastStart stays -1 only when the layout ran out of text before reaching the last allowed
    // line.
    if (lastStart >= 0) {
        // The last line takes all the rest and is cut to the width.
        const QString rest = text.mid(lastStart).simplified();
        lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
    }
    return lines;
}

QStringList WrappedTextLabel::lines(int width) const
{
    return wrap(m_text, m_font, width, m_maximumLines);
}

int WrappedTextLabel::heightForWidth(int width) const
{
    const QFontMetricsF metrics(m_font);
    // An empty text still counts as one line, so the label keeps its height when the text is
    // empty.
    const qsizetype count = std::max<qsizetype>(1, lines(width).size());
    // No leading after the last line: 3 lines with spacing 16 and leading 1 give 47.
    return static_cast<int>(std::ceil(count * metrics.lineSpacing() - metrics.leading()));
}

QSize WrappedTextLabel::sizeHint() const
{
    // A widget not yet laid out may have no width, so at least 100 is used to get a usable height.
    const int width = std::max(this->width(), 100);
    return QSize(width, heightForWidth(width));
}

QSize WrappedTextLabel::minimumSizeHint() const
{
    return QSize(0, QFontMetricsF(m_font).height() > 0
                        ? static_cast<int>(std::ceil(QFontMetricsF(m_font).height()))
                        : 0);
}

void WrappedTextLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(m_font);
    painter.setPen(m_color);
    const QFontMetricsF metrics(m_font);
    // The first baseline sits at the ascent and each next one a line spacing lower, matching
    // heightForWidth().
    double y = metrics.ascent();
    for (const QString& line : lines()) {
        painter.drawText(QPointF(0, y), line);
        y += metrics.lineSpacing();
    }
}

} // namespace quayline
