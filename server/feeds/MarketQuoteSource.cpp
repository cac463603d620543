#include "MarketQuoteSource.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quayline::service {

namespace {

constexpr std::int64_t kLatestSeconds = 253402300799; // 9999-12-31T23:59:59Z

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

std::string MarketQuoteSource::requestUrl(const std::vector<std::string>& symbols) const
{
    if (settings().apiKey.empty()) {
        return {};
    }
    std::string list;
    for (const std::string& symbol : symbols) {
        list += (list.empty() ? "" : ",") + symbol;
    }
    return settings().baseUrl + "/stable/batch-quote?symbols=" + percentEncode(list) +
           "&apikey=" + percentEncode(settings().apiKey);
}

SourceReading MarketQuoteSource::read(std::string_view body, const std::vector<std::string>& symbols) const
{
    SourceReading reading;
    const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded()) {
        reading.formatProblem = "the answer is not JSON";
        return reading;
    }
    if (!document.is_array()) {
        reading.formatProblem = "the answer is not an array of quotes";
        return reading;
    }
    for (const nlohmann::json& quote : document) {
        if (!quote.is_object() || !quote.contains("symbol") || !quote["symbol"].is_string()) {
            reading.formatProblem = "symbol missing from a quote";
            return reading;
        }
        const std::string symbol = quote["symbol"].get<std::string>();
        if (std::find(symbols.begin(), symbols.end(), symbol) == symbols.end()) {
            continue;
        }
        const auto price = positiveNumber(quote, "price");
        if (!price) {
            reading.formatProblem = "price missing or not a positive number in " + symbol;
            return reading;
        }
        // previousClose is null for a newly listed symbol; that is not a change of format.
        std::optional<double> previousClose;
        if (const auto it = quote.find("previousClose"); it == quote.end()) {
            reading.formatProblem = "previousClose missing in " + symbol;
            return reading;
        } else if (!it->is_null()) {
            previousClose = positiveNumber(quote, "previousClose");
            if (!previousClose) {
                reading.formatProblem = "previousClose not a positive number in " + symbol;
                return reading;
            }
        }
        const auto timestamp = quote.find("timestamp");
        if (timestamp == quote.end() || !timestamp->is_number_integer() ||
            timestamp->get<std::int64_t>() <= 0 || timestamp->get<std::int64_t>() > kLatestSeconds) {
            reading.formatProblem = "timestamp missing or not Unix seconds in " + symbol;
            return reading;
        }
        reading.quotes[symbol] = SourceQuote{*price, previousClose,
                                             WallTime{std::chrono::seconds(timestamp->get<std::int64_t>())}};
    }
    return reading;
}

} // namespace quayline::service
