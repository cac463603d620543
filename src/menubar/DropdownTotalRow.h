#pragma once

#include "format/TrendHue.h"
#include "state/Position.h"

#include <QWidget>

namespace quayline {

class FittedTextLabel;

// The total of the positions in one unit of account, under the quote rows: "Total", the day change
// in percent in the change column, and the total value and day profit or loss in the position columns.
class DropdownTotalRow : public QWidget {
    Q_OBJECT
public:
    // `named` adds the unit to the title, for a table with totals in more than one unit.
    DropdownTotalRow(const PortfolioTotal& total, bool named, RisingColour rising, QWidget* parent = nullptr);

    void setTotal(const PortfolioTotal& total, bool named, RisingColour rising);

    FittedTextLabel* titleLabel() const { return m_title; }
    FittedTextLabel* valueLabel() const { return m_value; }
    FittedTextLabel* dayChangeLabel() const { return m_dayChange; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FittedTextLabel* m_title = nullptr;
    FittedTextLabel* m_percent = nullptr;
    FittedTextLabel* m_value = nullptr;
    FittedTextLabel* m_dayChange = nullptr;
};

} // namespace quayline
