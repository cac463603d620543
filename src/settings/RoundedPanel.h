#pragma once

#include <QColor>
#include <QWidget>

namespace quayline {

// A rounded rectangle behind its children: fill, optional 1-point outline and corner radius.
class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    explicit RoundedPanel(QWidget* parent = nullptr);

    void setFill(const QColor& fill);
    void setOutline(const QColor& outline);
    void setRadius(qreal radius);
    QColor fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill = Qt::transparent;
    QColor m_outline = Qt::transparent;
    qreal m_radius = 6;
};

} // namespace quayline
