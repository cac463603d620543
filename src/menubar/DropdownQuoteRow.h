#pragma once

#include "format/QuoteText.h"
#include "format/TrendHue.h"
#include "marketdata/QuoteSnapshot.h"
#include "state/Position.h"

#include <QAbstractButton>

namespace quayline {

class FittedTextLabel;

// What every row of the table shows alike: how changes read, which colour a rise is, and whether the
// position columns are there (when any position exists).
struct DropdownRowStyle {
    QuoteText::ChangeDisplay changeDisplay = QuoteText::ChangeDisplay::Percent;
    RisingColour risingColour = RisingColour::Green;
    bool showsPositions = false;

    friend bool operator==(const DropdownRowStyle&, const DropdownRowStyle&) = default;
};

namespace DropdownColours {
// The colour of a trend in the panel: its green or red shade, or the neutral text colour.
QColor trendColour(TrendDirection trend, RisingColour rising);
// The colour of a signed amount: by its sign, as a trend.
QColor amountColour(std::optional<double> amount, RisingColour rising);
} // namespace DropdownColours

// One quote in the dropdown: symbol, name, price and change against the previous close, and with
// positions shown the position's value and day profit or loss. The whole row is a button.
class DropdownQuoteRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int rowHeight = 34;

    static constexpr int positionColumnWidth = 86;
    // The change column: wider when it holds the amount and the percentage.
    static constexpr int changeColumnWidth(QuoteText::ChangeDisplay display)
    {
        return display == QuoteText::ChangeDisplay::Both ? 150 : 86;
    }

    explicit DropdownQuoteRow(const QuoteSnapshot& quote, const DropdownRowStyle& style = {},
                              const std::optional<Position>& position = std::nullopt,
                              QWidget* parent = nullptr);

    // Shows `quote`, a later quote of the same instrument. Only the labels whose text or colour
    // differs are repainted.
    void setQuote(const QuoteSnapshot& quote, const DropdownRowStyle& style = {},
                  const std::optional<Position>& position = std::nullopt);

    const QString& instrumentID() const { return m_instrumentID; }
    FittedTextLabel* symbolLabel() const { return m_symbol; }
    FittedTextLabel* nameLabel() const { return m_name; }
    FittedTextLabel* priceLabel() const { return m_price; }
    FittedTextLabel* changeLabel() const { return m_change; }
    // The position's value and day profit or loss; hidden while positions are not shown.
    FittedTextLabel* valueLabel() const { return m_value; }
    FittedTextLabel* dayChangeLabel() const { return m_dayChange; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateAccessibleName();

    QString m_instrumentID;
    FittedTextLabel* m_symbol = nullptr;
    FittedTextLabel* m_name = nullptr;
    FittedTextLabel* m_price = nullptr;
    FittedTextLabel* m_change = nullptr;
    FittedTextLabel* m_value = nullptr;
    FittedTextLabel* m_dayChange = nullptr;
};

} // namespace quayline
