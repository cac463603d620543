#pragma once

#include "feeds/QuoteSource.h"

namespace quayline::server {

// The European Central Bank's euro foreign exchange reference rates (no API key), as its 90-day XML
// history {base}/stats/eurofxref/eurofxref-hist-90d.xml:
//   <gesmes:Envelope ...><Cube><Cube time='2024-06-10'><Cube currency='USD' rate='1.0765'/>...
// newest day first, each rate in units of the currency per euro. A symbol names a pair "BASE/QUOTE"
// (for example GBP/USD: dollars per pound); a pair without the euro is the cross rate of the two euro
// rates. The newest day gives the price, the day before it the previous close. Rates are fixed at the
// daily concertation, 14:15 Central European Time, which is the time stated for them.
class EuroReferenceRateSource : public QuoteSource {
public:
    using QuoteSource::QuoteSource;

    static constexpr const char* kName = "ecb";

    std::string name() const override { return kName; }
    std::string priceField() const override { return "rate"; }
    std::string previousCloseField() const override { return "rate of the day before"; }
    std::string displayName() const override { return "European Central Bank"; }
    std::string note() const override;
    bool isValidSymbol(std::string_view symbol) const override;
    std::string requestURL(const std::vector<std::string>& symbols) const override;
    SourceReading read(std::string_view body, const std::vector<std::string>& symbols) const override;

    // 14:15 Central European (summer) Time on the given day, in UTC.
    static WallTime concertationTime(std::chrono::sys_days day);
};

} // namespace quayline::server
