#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>

namespace quayline {

// Text wrapped at word boundaries to the label's width, at most `maximumLines` lines; what does not
// fit ends the last line with an ellipsis.
class WrappedTextLabel : public QWidget {
    Q_OBJECT
public:
    WrappedTextLabel(const QString& text, const QFont& font, const QColor& color, int maximumLines,
                     QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    const QColor& color() const { return m_color; }
    // The lines drawn at the current width.
    QStringList lines() const { return lines(width()); }
    QStringList lines(int width) const;

    static QStringList wrap(const QString& text, const QFont& font, double width, int maximumLines);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_color;
    int m_maximumLines;
};

} // namespace quayline
