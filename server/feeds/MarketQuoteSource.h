#pragma once

#include "feeds/QuoteSource.h"

namespace quayline::server {

// A market-data vendor's batch quote for metals, energy futures and equity indices (API key required,
// from the configuration file or QUAYLINE_FMP_API_KEY):
//   GET {base}/stable/batch-quote?symbols=GCUSD,%5EGSPC&apikey=KEY
// answers an array of objects with symbol, price, previousClose (numbers) and timestamp (Unix seconds).
class MarketQuoteSource : public QuoteSource {
public:
    using QuoteSource::QuoteSource;

    static constexpr const char* kName = "fmp";
    static constexpr const char* kApiKeyVariable = "QUAYLINE_FMP_API_KEY";

    std::string name() const override { return kName; }
    std::string displayName() const override { return "Financial Modeling Prep"; }
    std::string note() const override;
    bool isValidSymbol(std::string_view symbol) const override;
    std::string requestURL(const std::vector<std::string>& symbols) const override;
    std::string unusableReason() const override;
    SourceReading read(std::string_view body, const std::vector<std::string>& symbols) const override;
};

} // namespace quayline::server
