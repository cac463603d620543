#pragma once

#include "service/Instrument.h"

#include <QWidget>

// A selected instrument without a quote: its symbol, its name and "updating", all in the neutral
// colour. Not clickable.
class DropdownUnavailableRow : public QWidget {
    Q_OBJECT
public:
    explicit DropdownUnavailableRow(const Instrument& instrument, QWidget* parent = nullptr);

    const QString& instrumentID() const { return m_instrumentID; }

private:
    QString m_instrumentID;
};
