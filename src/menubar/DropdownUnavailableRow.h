#pragma once

#include "marketdata/Instrument.h"

#include <QWidget>

namespace quayline {

class FittedTextLabel;

// A selected instrument without a quote: its symbol, its name and "updating", all in the neutral
// colour. Not clickable.
class DropdownUnavailableRow : public QWidget {
    Q_OBJECT
public:
    explicit DropdownUnavailableRow(const Instrument& instrument, QWidget* parent = nullptr);

    const QString& instrumentID() const { return m_instrumentID; }
    // Shows `instrument`, a later record of the same instrument.
    void setInstrument(const Instrument& instrument);

private:
    QString m_instrumentID;
    FittedTextLabel* m_symbol = nullptr;
    FittedTextLabel* m_name = nullptr;
};

} // namespace quayline
