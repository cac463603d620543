#pragma once

#include "menubar/StyledText.h"

#include <QFont>
#include <QPointF>
#include <QTextLayout>
#include <memory>

class QPainter;

namespace quayline {

// Styled text shaped and measured once, as a single line in one font, and drawn as often as needed.
class SingleLineText {
public:
    SingleLineText(const StyledText& text, const QFont& font);

    // Advance width of the whole line and its height (ascent plus descent), in logical pixels.
    double width() const { return m_width; }
    double height() const { return m_height; }
    // Draws the line with its top-left corner at `origin`.
    void draw(QPainter& painter, const QPointF& origin) const;

private:
    std::unique_ptr<QTextLayout> m_layout;
    QList<QTextLayout::FormatRange> m_formats;
    double m_width = 0;
    double m_height = 0;
};

} // namespace quayline
