#pragma once

#include "marketdata/Instrument.h"
#include "marketdata/TrendDirection.h"

#include <QDateTime>
#include <QList>
#include <optional>

namespace quayline {

// The latest quote of one instrument. Identity is `instrument.id`; equality is over every field.
struct QuoteSnapshot {
    Instrument instrument;
    double price = 0;
    std::optional<double> previousClose;
    // The price this instrument had at the previous successful refresh; filled in by the state.
    std::optional<double> previousRefreshPrice;
    QList<double> sparkline;
    QDateTime fetchedAt;
    QString sourceName;
    std::optional<QString> note;

    // (price - previousClose) / |previousClose| * 100, when the previous close is known and not zero.
    std::optional<double> changePercent() const;
    // Against the previous close; flat when it is unknown.
    TrendDirection dayTrend() const;
    // Against the previous refresh; flat when there was none.
    TrendDirection refreshTrend() const;
    // Against the previous refresh, else the previous close, else flat.
    TrendDirection tickerTrend() const;

    friend bool operator==(const QuoteSnapshot&, const QuoteSnapshot&) = default;
};

size_t qHash(const QuoteSnapshot& quote, size_t seed = 0) noexcept;

} // namespace quayline
