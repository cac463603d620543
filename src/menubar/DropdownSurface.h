#pragma once

#include <QWidget>

namespace quayline {

// The dark rounded body of the dropdown with its hairline border.
class DropdownSurface : public QWidget {
    Q_OBJECT
public:
    static constexpr double cornerRadius = 8;

    explicit DropdownSurface(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quayline
