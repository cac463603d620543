/*
 * Turns one feed setting, given as key and text value, into a field of FeedOptions, checking it
 * first. The result has three cases: nullopt when the key is not a feed setting, an empty string
 * when the value was stored, or an error text when it was refused and options was left unchanged.
 * The per-source keys take "NAME=VALUE", split by namedValue(), which only accepts known source
 * names. The numeric keys go through boundedInteger(), which accepts only an exact decimal integer
 * within a range.
 */
#include "feeds/FeedOptions.h"

#include "feeds/EuroReferenceRateSource.h"
#include "feeds/ExchangeTickerSource.h"
#include "feeds/MarketQuoteSource.h"

#include <charconv>

namespace quayline::server {

namespace {

// Compared exactly against the sources' kName constants, so case matters.
bool isKnownSource(std::string_view name)
{
    return name == ExchangeTickerSource::kName || name == EuroReferenceRateSource::kName ||
           name == MarketQuoteSource::kName;
}

// "NAME=VALUE" with a known source name.
std::optional<std::pair<std::string, std::string>> namedValue(std::string_view text)
{
    // Splits at the first '=', so the value may itself contain '='; "NAME=a=b" gives the value
    // "a=b".
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || !isKnownSource(text.substr(0, equals))) {
        return std::nullopt;
    }
    return std::make_pair(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
}

// The whole text must be one integer. from_chars takes a leading '-' but no '+' or spaces, so
// "90s" stops early and fails the end check, and a value outside int fails through ec.
std::optional<int> boundedInteger(std::string_view text, int min, int max)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

constexpr const char* kSourceNames = "binance, ecb or fmp";

} // namespace

std::optional<std::string> applyFeedOption(FeedOptions& options, std::string_view key, std::string_view value,
                                           const std::filesystem::path& baseFolder)
{
    if (key == "feed") {
        if (value == "simulated") {
            options.kind = FeedOptions::Kind::Simulated;
        } else if (value == "live") {
            options.kind = FeedOptions::Kind::Live;
        } else {
            return std::string("feed must be simulated or live");
        }
    } else if (key == "catalogue") {
        if (value.empty()) {
            return std::string("catalogue must not be empty");
        }
        std::filesystem::path path{std::string(value)};
        // Only a relative path is joined to a non-empty baseFolder; "cat.json" with base "/etc/q"
        // becomes "/etc/q/cat.json", and an absolute path is kept as given.
        options.cataloguePath = path.is_relative() && !baseFolder.empty() ? baseFolder / path : path;
    } else if (key == "source-url") {
        auto named = namedValue(value);
        if (!named) {
            return std::string("source-url must be NAME=URL with NAME one of ") + kSourceNames;
        }
        std::string url = named->second;
        while (!url.empty() && url.back() == '/') {
            url.pop_back();
        }
        const bool schemeOk = url.starts_with("http://") || url.starts_with("https://");
        // Whitespace, quotes, angle brackets, backslashes, '?' and '#' are refused, so a URL
        // cannot carry a query or a fragment.
        if (!schemeOk || url.find_first_of(" \t\"<>\\?#") != std::string::npos) {
            return std::string("source-url must give an http:// or https:// URL without query");
        }
        // A later option for the same source name replaces the earlier one.
        options.sourceURLs[named->first] = std::move(url);
    } else if (key == "source-key") {
        auto named = namedValue(value);
        if (!named || named->second.empty()) {
            return std::string("source-key must be NAME=KEY with NAME one of ") + kSourceNames;
        }
        options.sourceKeys[named->first] = std::move(named->second);
    } else if (key == "source-interval") {
        const auto named = namedValue(value);
        // The number is parsed only when the name is valid, and both failures give the same
        // message.
        const auto seconds = named ? boundedInteger(named->second, 1, 86400) : std::nullopt;
        if (!seconds) {
            return std::string("source-interval must be NAME=SECONDS (1 to 86400) with NAME one of ") +
                   kSourceNames;
        }
        options.sourceIntervals[named->first] = *seconds;
    } else if (key == "stale-seconds") {
        // 0 is accepted; the upper bound is seven days in seconds.
        const auto seconds = boundedInteger(value, 0, 7 * 86400);
        if (!seconds) {
            return std::string("stale-seconds must be a number from 0 to 604800");
        }
        options.staleSeconds = *seconds;
    } else if (key == "upstream-timeout") {
        const auto seconds = boundedInteger(value, 1, 60);
        if (!seconds) {
            return std::string("upstream-timeout must be a number of seconds from 1 to 60");
        }
        options.upstreamTimeoutSeconds = *seconds;
    } else {
        // Not a feed key, so the caller may offer it to other option tables.
        return std::nullopt;
    }
    // An empty text means the value was accepted.
    return std::string();
}

} // namespace quayline::server
