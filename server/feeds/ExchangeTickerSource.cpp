#include "ExchangeTickerSource.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>

namespace quayline::service {

namespace {

// Unix milliseconds up to the year 9999.
constexpr std::int64_t kLatestMilliseconds = 253402300799999;

} // namespace

std::string ExchangeTickerSource::note() const
{
    return "Last trade on the exchange against USDT; the change is over the last 24 hours.";
}

bool ExchangeTickerSource::isValidSymbol(std::string_view symbol) const
{
    return !symbol.empty() && symbol.size() <= 20 && std::all_of(symbol.begin(), symbol.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

std::string ExchangeTickerSource::requestUrl(const std::vector<std::string>& symbols) const
{
    std::string list = "[";
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        list += (i ? ",\"" : "\"") + symbols[i] + "\"";
    }
    list += "]";
    return settings().baseUrl + "/api/v3/ticker/24hr?symbols=" + percentEncode(list);
}

SourceReading ExchangeTickerSource::read(std::string_view body, const std::vector<std::string>& symbols) const
{
    SourceReading reading;
    const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded()) {
        reading.formatProblem = "the answer is not JSON";
        return reading;
    }
    if (!document.is_array()) {
        reading.formatProblem = "the answer is not an array of tickers";
        return reading;
    }
    for (const nlohmann::json& ticker : document) {
        if (!ticker.is_object() || !ticker.contains("symbol") || !ticker["symbol"].is_string()) {
            reading.formatProblem = "symbol missing from a ticker";
            return reading;
        }
        const std::string symbol = ticker["symbol"].get<std::string>();
        if (std::find(symbols.begin(), symbols.end(), symbol) == symbols.end()) {
            continue;
        }
        const auto decimal = [&](const char* field) -> std::optional<double> {
            const auto it = ticker.find(field);
            if (it == ticker.end() || !it->is_string()) {
                return std::nullopt;
            }
            return positiveDecimal(it->get_ref<const std::string&>());
        };
        const auto price = decimal("lastPrice");
        if (!price) {
            reading.formatProblem = "lastPrice missing or not a positive decimal text in " + symbol;
            return reading;
        }
        const auto open = decimal("openPrice");
        if (!open) {
            reading.formatProblem = "openPrice missing or not a positive decimal text in " + symbol;
            return reading;
        }
        const auto closeTime = ticker.find("closeTime");
        if (closeTime == ticker.end() || !closeTime->is_number_integer() ||
            closeTime->get<std::int64_t>() <= 0 || closeTime->get<std::int64_t>() > kLatestMilliseconds) {
            reading.formatProblem = "closeTime missing or not Unix milliseconds in " + symbol;
            return reading;
        }
        const auto observed =
            std::chrono::floor<std::chrono::seconds>(std::chrono::sys_time<std::chrono::milliseconds>(
                std::chrono::milliseconds(closeTime->get<std::int64_t>())));
        reading.quotes[symbol] = SourceQuote{*price, *open, observed};
    }
    return reading;
}

} // namespace quayline::service
