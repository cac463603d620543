#pragma once

#include "marketdata/Instrument.h"

#include <QWidget>

namespace quayline {

// One instrument on one line: the symbol in semibold in a fixed column 86 points wide, shrunk down
// to 72 % before it is cut, then the name in a dimmer grey.
class InstrumentLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr int symbolColumnWidth = 86;

    explicit InstrumentLabel(const Instrument& instrument, QWidget* parent = nullptr);
};

} // namespace quayline
