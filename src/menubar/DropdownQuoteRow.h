#pragma once

#include "marketdata/QuoteSnapshot.h"

#include <QAbstractButton>

namespace quayline {

class FittedTextLabel;

// One quote in the dropdown: symbol, name, price and change against the previous close. The whole
// row is a button.
class DropdownQuoteRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int rowHeight = 34;

    explicit DropdownQuoteRow(const QuoteSnapshot& quote, QWidget* parent = nullptr);

    // Shows `quote`, a later quote of the same instrument. Only the labels whose text or colour
    // differs are repainted.
    void setQuote(const QuoteSnapshot& quote);

    const QString& instrumentID() const { return m_instrumentID; }
    FittedTextLabel* symbolLabel() const { return m_symbol; }
    FittedTextLabel* nameLabel() const { return m_name; }
    FittedTextLabel* priceLabel() const { return m_price; }
    FittedTextLabel* changeLabel() const { return m_change; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateAccessibleName();

    QString m_instrumentID;
    FittedTextLabel* m_symbol = nullptr;
    FittedTextLabel* m_name = nullptr;
    FittedTextLabel* m_price = nullptr;
    FittedTextLabel* m_change = nullptr;
};

} // namespace quayline
