#pragma once

#include <QAbstractButton>

namespace quayline {

// One tab of the settings header: the title in semibold on a rounded outline, filled when selected.
class TabButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TabButton(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quayline
