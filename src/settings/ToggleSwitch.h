#pragma once

#include <QAbstractButton>

namespace quayline {

// An on/off switch: a rounded track, accent-coloured when on, with a round knob.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quayline
