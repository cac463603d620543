#pragma once

#include "marketdata/Instrument.h"
#include "marketdata/QuoteSnapshot.h"

#include <QList>
#include <QSet>

namespace quayline {

// The decoded answer of one bootstrap request.
struct BootstrapAnswer {
    QList<Instrument> instruments;
    // Quotes that carry a price, in the service's order.
    QList<QuoteSnapshot> snapshots;
    // Ids of the quotes that came without a price.
    QSet<QString> unavailableIDs;
    double refreshSeconds = 0;
    QString installID;
    QSet<QString> selectedInstrumentIDs;
};

} // namespace quayline
