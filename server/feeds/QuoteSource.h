#pragma once

#include "feeds/QuoteFeed.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quayline::server {

// One price as an upstream source states it.
struct SourceQuote {
    double price = 0;
    std::optional<double> previousClose;
    WallTime observedAt{}; // the source's own time for the price
};

// The reading of one upstream answer. A non-empty formatProblem means the answer does not have the
// documented form; it names the offending field, and no quote of the answer is used.
struct SourceReading {
    std::map<std::string, SourceQuote, std::less<>> quotes; // by the source's own symbol
    std::string formatProblem;
};

// Where a source lives and how often it is asked.
struct SourceSettings {
    std::string baseURL;           // scheme, host and optional path prefix, without a trailing slash
    std::chrono::seconds interval; // one upstream request per interval
    std::string apiKey;            // only for sources that need one; never logged
};

// An upstream price source: builds the one request that fetches a batch of its symbols and reads the
// answer. Pure and thread-safe; the live feed does the fetching, caching and retrying.
class QuoteSource {
public:
    explicit QuoteSource(SourceSettings settings)
        : m_settings(std::move(settings))
    {
    }
    virtual ~QuoteSource() = default;

    const SourceSettings& settings() const { return m_settings; }

    virtual std::string name() const = 0;        // the name the configuration uses
    virtual std::string displayName() const = 0; // sourceName on the wire
    virtual std::string note() const = 0;        // sourceNote on the wire

    // Whether a symbol has the form this source uses; the catalogue is refused otherwise.
    virtual bool isValidSymbol(std::string_view symbol) const = 0;

    // The request for the given symbols, or empty when the source cannot be asked (for example a
    // missing API key).
    virtual std::string requestURL(const std::vector<std::string>& symbols) const = 0;

    // Why requestURL() answers empty.
    virtual std::string unusableReason() const { return {}; }

    // Reads a 200 answer's body for the given symbols.
    virtual SourceReading read(std::string_view body, const std::vector<std::string>& symbols) const = 0;

    // What the answer calls the price and the previous close, for the log.
    virtual std::string priceField() const { return "price"; }
    virtual std::string previousCloseField() const { return "previousClose"; }

private:
    SourceSettings m_settings;
};

// The range of prices the service serves, in any unit of the catalogue: from a billionth (the smallest
// tokens and cross rates are far above it) to a trillion (no index, metal or currency pair comes near).
// Anything outside, or not finite, is a fault of the source or of a scale, never a price.
inline constexpr double kMinPlausiblePrice = 1e-9;
inline constexpr double kMaxPlausiblePrice = 1e12;
bool isPlausiblePrice(double value);

// Bounds of an upstream JSON answer, checked before it is parsed: a batch answer is an array of flat
// objects (depth 2) with a few dozen members per symbol, so these leave room for any change of format
// and still keep a hostile answer to a small multiple of its size in memory.
inline constexpr std::size_t kMaxUpstreamJsonDepth = 16;
inline constexpr std::size_t kMaxUpstreamJsonValues = 200000;

// Why a JSON text is refused before parsing (nested deeper than maxDepth, or more than maxValues array
// items and object members), or empty. A linear scan that allocates nothing.
std::string jsonShapeProblem(std::string_view text, std::size_t maxDepth = kMaxUpstreamJsonDepth,
                             std::size_t maxValues = kMaxUpstreamJsonValues);

// Percent-encodes everything but RFC 3986 unreserved characters.
std::string percentEncode(std::string_view text);

// A finite, positive decimal number written as text ("67012.50000000"), or nothing.
std::optional<double> positiveDecimal(std::string_view text);

} // namespace quayline::server
