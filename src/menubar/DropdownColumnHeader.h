#pragma once

#include <QWidget>

namespace quayline {

// The header of the quote table: TICKER, NAME, LAST and CHG on a faint band.
class DropdownColumnHeader : public QWidget {
    Q_OBJECT
public:
    explicit DropdownColumnHeader(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quayline
