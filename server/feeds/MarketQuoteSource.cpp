/*
 * Builds the batch-quote request for this source and reads its answer one quote object at a time
 * through readSymbolArray, checking price, previousClose and timestamp before a quote is kept.
 * requestURL() and unusableReason() both test settings().apiKey, so an empty URL always comes with
 * a reason.
 */
#include "feeds/MarketQuoteSource.h"

#include "feeds/JsonBatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quayline::server {

namespace {

constexpr std::int64_t kLatestSeconds = 253402300799; // 9999-12-31T23:59:59Z

// Answers a value only when the field is present, a JSON number, finite and above zero; a missing
// field, a string such as "12.5", zero or a negative number give nothing.
std::optional<double> positiveNumber(const nlohmann::json& object, const char* field)
{
    const auto it = object.find(field);
    if (it == object.end() || !it->is_number()) {
        return std::nullopt;
    }
    const double value = it->get<double>();
    return std::isfinite(value) && value > 0 ? std::optional<double>(value) : std::nullopt;
}

} // namespace

std::string MarketQuoteSource::note() const
{
    return "Delayed quote; futures stand in for spot metals and energy.";
}

bool MarketQuoteSource::isValidSymbol(std::string_view symbol) const
{
    // Accepts 1 to 20 characters of uppercase letters, digits and ^ . - =; a lowercase symbol such
    // as gcusd is refused.
    return !symbol.empty() && symbol.size() <= 20 && std::all_of(symbol.begin(), symbol.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '^' || c == '.' || c == '-' ||
               c == '=';
    });
}

std::string MarketQuoteSource::unusableReason() const
{
    return settings().apiKey.empty()
               ? std::string("no API key is configured (source-key fmp=KEY or ") + kApiKeyVariable + ")"
               : std::string();
}

std::string MarketQuoteSource::requestURL(const std::vector<std::string>& symbols) const
{
    if (settings().apiKey.empty()) {
        return {};
    }
    std::string list;
    // Joins the symbols with commas, and the whole list is then percent-encoded, so GCUSD and
    // ^GSPC are sent as GCUSD%2C%5EGSPC.
    for (const std::string& symbol : symbols) {
        list += (list.empty() ? "" : ",") + symbol;
    }
    return settings().baseURL + "/stable/batch-quote?symbols=" + percentEncode(list) +
           "&apikey=" + percentEncode(settings().apiKey);
}

SourceReading MarketQuoteSource::read(std::string_view body, const std::vector<std::string>& symbols) const
{
    return readSymbolArray(
        body, symbols, "quote",
        [](const std::string& symbol, const nlohmann::json& quote, SourceReading& reading) {
            const auto price = positiveNumber(quote, "price");
            if (!price) {
                return "price missing or not a positive number in " + symbol;
            }
            // previousClose is null for a newly listed symbol; that is not a change of format.
            std::optional<double> previousClose;
            const auto close = quote.find("previousClose");
            if (close == quote.end()) {
                return "previousClose missing in " + symbol;
            }
            if (!close->is_null()) {
                previousClose = positiveNumber(quote, "previousClose");
                if (!previousClose) {
                    return "previousClose not a positive number in " + symbol;
                }
            }
            const auto timestamp = quote.find("timestamp");
            // The timestamp must be a JSON integer from 1 to kLatestSeconds; a value written as a
            // float, such as 1.7e9, is refused too.
            if (timestamp == quote.end() || !timestamp->is_number_integer() ||
                timestamp->get<std::int64_t>() <= 0 || timestamp->get<std::int64_t>() > kLatestSeconds) {
                return "timestamp missing or not Unix seconds in " + symbol;
            }
            reading.quotes[symbol] = SourceQuote{
                *price, previousClose, WallTime{std::chrono::seconds(timestamp->get<std::int64_t>())}};
            return std::string();
        });
}

} // namespace quayline::server
