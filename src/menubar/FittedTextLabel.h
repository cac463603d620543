#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

namespace quayline {

// One line of text in one colour. When the text is wider than the label it is first drawn smaller,
// down to `minimumScale` of the font size, and only then cut at the end with an ellipsis.
class FittedTextLabel : public QWidget {
    Q_OBJECT
public:
    FittedTextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    void setAlignment(Qt::Alignment alignment);
    void setMinimumScale(double scale);
    const QString& text() const { return m_text; }
    // Repaints only when the text differs, and asks for a new layout only when the label's width is
    // not fixed.
    void setText(const QString& text);
    const QColor& color() const { return m_color; }
    void setColor(const QColor& color);

    // What is drawn at the current width: the text as shown and its font.
    QString displayedText() const;
    QFont displayedFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_color;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    double m_minimumScale = 1;
};

} // namespace quayline
