#pragma once

#include "feeds/QuoteSource.h"

namespace quayline::server {

// A cryptocurrency exchange's public 24-hour rolling ticker (no API key):
//   GET {base}/api/v3/ticker/24hr?symbols=["BTCUSDT","ETHUSDT"]
// answers an array of objects whose lastPrice and openPrice are decimal strings and whose closeTime is
// the end of the 24-hour window in Unix milliseconds. The price 24 hours ago stands in for the previous
// close, since the market never closes.
class ExchangeTickerSource : public QuoteSource {
public:
    using QuoteSource::QuoteSource;

    static constexpr const char* kName = "binance";

    std::string name() const override { return kName; }
    std::string priceField() const override { return "lastPrice"; }
    std::string previousCloseField() const override { return "openPrice"; }
    std::string displayName() const override { return "Binance"; }
    std::string note() const override;
    bool isValidSymbol(std::string_view symbol) const override;
    std::string requestURL(const std::vector<std::string>& symbols) const override;
    SourceReading read(std::string_view body, const std::vector<std::string>& symbols) const override;
};

} // namespace quayline::server
