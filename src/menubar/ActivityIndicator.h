/*
 * A fixed 14-pixel widget that keeps animating while shown, advancing one spoke per timer tick.
 */
#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QWidget>

namespace quayline {

// A small spinning indicator for work of unknown length.
class ActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ActivityIndicator(const QColor& color, QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(14, 14); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_color;
    QBasicTimer m_timer;
    // The spoke offset, 0 to 7, that timerEvent advances and paintEvent reads to grade each
    // spoke's opacity.
    int m_step = 0;
};

} // namespace quayline
