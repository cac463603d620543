#pragma once

#include <QWidget>

namespace quayline {

// The header of the quote table: TICKER, NAME, LAST and CHG on a faint band, and VALUE and DAY P/L
// while positions are shown.
class DropdownColumnHeader : public QWidget {
    Q_OBJECT
public:
    explicit DropdownColumnHeader(bool showsPositions = false, int changeWidth = 86,
                                  QWidget* parent = nullptr);

    bool showsPositions() const { return m_showsPositions; }
    int changeWidth() const { return m_changeWidth; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_showsPositions = false;
    int m_changeWidth = 86;
};

} // namespace quayline
