#pragma once

#include "QuoteFeed.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quayline::service {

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

    // Why requestUrl() answers empty.
    virtual std::string unusableReason() const { return {}; }

    // Reads a 200 answer's body for the given symbols.
    virtual SourceReading read(std::string_view body, const std::vector<std::string>& symbols) const = 0;

private:
    SourceSettings m_settings;
};

// Percent-encodes everything but RFC 3986 unreserved characters.
std::string percentEncode(std::string_view text);

// A finite, positive decimal number written as text ("67012.50000000"), or nothing.
std::optional<double> positiveDecimal(std::string_view text);

} // namespace quayline::service
