/*
 * Implements the exchange ticker source: it checks symbols, builds one batched request for all
 * requested symbols, and turns each ticker object in the answer into a SourceQuote.
 * readSymbolArray walks the answer and calls the lambda once per ticker; the lambda returns an
 * empty text on success or a description of the format problem.
 */
#include "feeds/ExchangeTickerSource.h"

#include "feeds/JsonBatch.h"

#include <algorithm>
#include <cstdint>

namespace quayline::server {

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
    // Only 1 to 20 uppercase letters and digits are allowed: "BTCUSDT" passes, "btcusdt" and
    // "BTC-USD" fail.
    return !symbol.empty() && symbol.size() <= 20 && std::all_of(symbol.begin(), symbol.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

std::string ExchangeTickerSource::requestURL(const std::vector<std::string>& symbols) const
{
    // Builds a JSON array of quoted symbols, e.g. {BTCUSDT, ETHUSDT} becomes
    // ["BTCUSDT","ETHUSDT"]; no symbols gives "[]". The array is percent-encoded because brackets
    // and quotes cannot stand raw in a query.
    std::string list = "[";
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        list += (i ? ",\"" : "\"") + symbols[i] + "\"";
    }
    list += "]";
    return settings().baseURL + "/api/v3/ticker/24hr?symbols=" + percentEncode(list);
}

SourceReading ExchangeTickerSource::read(std::string_view body, const std::vector<std::string>& symbols) const
{
    return readSymbolArray(
        body, symbols, "ticker",
        [](const std::string& symbol, const nlohmann::json& ticker, SourceReading& reading) {
            const auto decimal = [&](const char* field) -> std::optional<double> {
                const auto it = ticker.find(field);
                // A field sent as a JSON number rather than a decimal string counts as missing.
                if (it == ticker.end() || !it->is_string()) {
                    return std::nullopt;
                }
                return positiveDecimal(it->get_ref<const std::string&>());
            };
            const auto price = decimal("lastPrice");
            if (!price) {
                return "lastPrice missing or not a positive decimal text in " + symbol;
            }
            const auto open = decimal("openPrice");
            if (!open) {
                return "openPrice missing or not a positive decimal text in " + symbol;
            }
            const auto closeTime = ticker.find("closeTime");
            // The bound keeps the value within the range the conversion below handles; zero and
            // negatives are rejected.
            if (closeTime == ticker.end() || !closeTime->is_number_integer() ||
                closeTime->get<std::int64_t>() <= 0 || closeTime->get<std::int64_t>() > kLatestMilliseconds) {
                return "closeTime missing or not Unix milliseconds in " + symbol;
            }
            // Floors to whole seconds: 1718020800123 ms becomes 1718020800 s.
            const auto observed =
                std::chrono::floor<std::chrono::seconds>(std::chrono::sys_time<std::chrono::milliseconds>(
                    std::chrono::milliseconds(closeTime->get<std::int64_t>())));
            reading.quotes[symbol] = SourceQuote{*price, *open, observed};
            return std::string();
        });
}

} // namespace quayline::server
