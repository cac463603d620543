/*
 * Turns a catalogue into a RoutedCatalogue: the instrument list plus a live route for each
 * instrument that has one. loadCatalogueFile checks the file's size, reads it whole and hands the
 * text to parseCatalogue, which validates each entry key by key and stops at the first problem.
 * Every problem surfaces as std::runtime_error, so callers catch one type. bundledLiveCatalogue
 * instead pairs the bundled instruments with a fixed route table and fills in each provider from
 * its route's source.
 */
#include "feeds/CatalogueFile.h"

#include "feeds/EuroReferenceRateSource.h"
#include "feeds/ExchangeTickerSource.h"
#include "feeds/MarketQuoteSource.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quayline::server {

namespace {

// The file size is checked before reading, so an oversized file is refused without being loaded.
constexpr std::uintmax_t kMaxFileBytes = 1024 * 1024;
constexpr std::size_t kMaxInstruments = 1000;
// Applies to every text field and to both source texts; it counts bytes, so a multi-byte UTF-8
// name reaches the cap in fewer characters.
constexpr std::size_t kMaxTextBytes = 256;

// Only lowercase letters, digits, '-', '_' and '.' are allowed, 1 to 64 of them: "natgas" and
// "n225" pass, "WTI" and "" fail.
bool isInstrumentID(std::string_view id)
{
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    });
}

// Requires key to be a JSON string and returns a copy of it. The error names the entry through
// where, e.g. "instrument gold: \"icon\" must be…".
std::string text(const nlohmann::json& entry, const char* key, const std::string& where)
{
    const auto it = entry.find(key);
    // The length is checked on a reference before anything is copied, so an overlong value is
    // never copied.
    if (it == entry.end() || !it->is_string() || it->get_ref<const std::string&>().size() > kMaxTextBytes) {
        throw std::runtime_error(where + ": \"" + key + "\" must be a text of at most 256 bytes");
    }
    return it->get<std::string>();
}

// Bundled routes: an id, the source and its symbol, and a scale into the catalogue's unit.
struct BundledRoute {
    const char* id;
    const char* source;
    const char* symbol;
    double scale;
};

constexpr double kPoundsPerTonne = 2204.62262185;

// Each row maps a catalogue id to a source name, the symbol that source uses and a scale; copper's
// row is the only one whose scale is not 1.
constexpr BundledRoute kBundledRoutes[] = {
    {"gold", MarketQuoteSource::kName, "GCUSD", 1},
    {"silver", MarketQuoteSource::kName, "SIUSD", 1},
    {"platinum", MarketQuoteSource::kName, "PLUSD", 1},
    {"palladium", MarketQuoteSource::kName, "PAUSD", 1},
    {"copper", MarketQuoteSource::kName, "HGUSD", kPoundsPerTonne},
    {"wti", MarketQuoteSource::kName, "CLUSD", 1},
    {"brent", MarketQuoteSource::kName, "BZUSD", 1},
    {"natgas", MarketQuoteSource::kName, "NGUSD", 1},
    {"gasoline", MarketQuoteSource::kName, "RBUSD", 1},
    {"spx", MarketQuoteSource::kName, "^GSPC", 1},
    {"ndx", MarketQuoteSource::kName, "^NDX", 1},
    {"dji", MarketQuoteSource::kName, "^DJI", 1},
    {"dax", MarketQuoteSource::kName, "^GDAXI", 1},
    {"ftse", MarketQuoteSource::kName, "^FTSE", 1},
    {"n225", MarketQuoteSource::kName, "^N225", 1},
    {"sx5e", MarketQuoteSource::kName, "^STOXX50E", 1},
    {"hsi", MarketQuoteSource::kName, "^HSI", 1},
    {"eurusd", EuroReferenceRateSource::kName, "EUR/USD", 1},
    {"gbpusd", EuroReferenceRateSource::kName, "GBP/USD", 1},
    {"usdjpy", EuroReferenceRateSource::kName, "USD/JPY", 1},
    {"usdchf", EuroReferenceRateSource::kName, "USD/CHF", 1},
    {"audusd", EuroReferenceRateSource::kName, "AUD/USD", 1},
    {"usdcad", EuroReferenceRateSource::kName, "USD/CAD", 1},
    {"btc", ExchangeTickerSource::kName, "BTCUSDT", 1},
    {"eth", ExchangeTickerSource::kName, "ETHUSDT", 1},
    {"sol", ExchangeTickerSource::kName, "SOLUSDT", 1},
    {"xrp", ExchangeTickerSource::kName, "XRPUSDT", 1},
};

// For an instrument with no route, or a source not listed here, the provider falls back to a fixed
// name.
std::string providerOf(std::string_view source)
{
    if (source == ExchangeTickerSource::kName) {
        return "Binance";
    }
    if (source == EuroReferenceRateSource::kName) {
        return "European Central Bank";
    }
    if (source == MarketQuoteSource::kName) {
        return "Financial Modeling Prep";
    }
    return "Quayline";
}

} // namespace

RoutedCatalogue parseCatalogue(std::string_view fileText)
{
    // Parsing with exceptions turned off yields a discarded value for malformed text, so bad JSON
    // and a non-object document get the same message. An empty file also ends here.
    const nlohmann::json document = nlohmann::json::parse(fileText, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        throw std::runtime_error("the catalogue is not a JSON object");
    }
    const auto list = document.find("instruments");
    // An empty array is rejected as well as one over kMaxInstruments, so a loaded catalogue always
    // has at least one instrument.
    if (list == document.end() || !list->is_array() || list->empty() || list->size() > kMaxInstruments) {
        throw std::runtime_error("\"instruments\" must be an array of 1 to 1000 entries");
    }
    std::vector<Instrument> instruments;
    FeedRoutes routes;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const nlohmann::json& entry = (*list)[i];
        // Until the id has been validated, errors name the entry by its 1-based position (the
        // third entry is "instrument 3"); after that, by its id.
        std::string where = "instrument " + std::to_string(i + 1);
        if (!entry.is_object()) {
            throw std::runtime_error(where + " is not an object");
        }
        Instrument instrument;
        instrument.id = text(entry, "id", where);
        if (!isInstrumentID(instrument.id)) {
            throw std::runtime_error(where + ": \"id\" must be 1 to 64 of a-z, 0-9, '-', '_', '.'");
        }
        where = "instrument " + instrument.id;
        instrument.symbol = text(entry, "symbol", where);
        instrument.name = text(entry, "name", where);
        instrument.icon = text(entry, "icon", where);
        instrument.unit = text(entry, "unit", where);
        instrument.category = text(entry, "category", where);
        instrument.description = text(entry, "description", where);
        instrument.provider = text(entry, "provider", where);
        const auto enabled = entry.find("enabledByDefault");
        if (enabled == entry.end() || !enabled->is_boolean()) {
            throw std::runtime_error(where + ": \"enabledByDefault\" must be true or false");
        }
        instrument.enabledByDefault = enabled->get<bool>();
        // An absent or null "decimals" leaves the Instrument's default in place. A non-integer
        // such as 2.5 is rejected, not rounded.
        if (const auto decimals = entry.find("decimals"); decimals != entry.end() && !decimals->is_null()) {
            if (!decimals->is_number_integer() || decimals->get<std::int64_t>() < 0 ||
                decimals->get<std::int64_t>() > 8) {
                throw std::runtime_error(where + ": \"decimals\" must be a whole number from 0 to 8");
            }
            instrument.decimals = static_cast<int>(decimals->get<std::int64_t>());
        }
        // An absent or null "source" adds no route; the instrument is still listed.
        if (const auto source = entry.find("source"); source != entry.end() && !source->is_null()) {
            if (!source->is_object()) {
                throw std::runtime_error(where + ": \"source\" must be an object");
            }
            FeedRoute route;
            // Errors inside the source name it as, for example, "instrument gold source".
            route.source = text(*source, "name", where + " source");
            route.symbol = text(*source, "symbol", where + " source");
            // An absent scale keeps FeedRoute's default. Zero, negative numbers and non-finite
            // values are rejected, and JSON integers are accepted as doubles.
            if (const auto scale = source->find("scale"); scale != source->end()) {
                if (!scale->is_number() || !std::isfinite(scale->get<double>()) ||
                    scale->get<double>() <= 0) {
                    throw std::runtime_error(where + ": the source \"scale\" must be a positive number");
                }
                route.scale = scale->get<double>();
            }
            routes.emplace(instrument.id, std::move(route));
        }
        instruments.push_back(std::move(instrument));
    }
    try {
        // The Catalogue constructor reports its own rejections as std::invalid_argument;
        // rethrowing them as runtime_error keeps this function's single exception type.
        return RoutedCatalogue{Catalogue(std::move(instruments)), std::move(routes)};
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error(error.what());
    }
}

RoutedCatalogue loadCatalogueFile(const std::filesystem::path& path)
{
    std::error_code error;
    // The error_code overload does not throw, so a missing or unreadable path becomes this
    // message.
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        throw std::runtime_error("cannot read the catalogue " + path.string() + ": " + error.message());
    }
    if (size > kMaxFileBytes) {
        throw std::runtime_error("the catalogue " + path.string() + " is larger than 1 MiB");
    }
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    // The ifstream's state reflects a failed open. An empty but readable file passes here and
    // fails in parsing instead.
    if (!stream) {
        throw std::runtime_error("cannot read the catalogue " + path.string());
    }
    try {
        return parseCatalogue(content.str());
    } catch (const std::runtime_error& problem) {
        // Prefixes the path to the parse message, giving e.g. "<path>: instrument 3 is not an
        // object".
        throw std::runtime_error(path.string() + ": " + problem.what());
    }
}

RoutedCatalogue bundledLiveCatalogue()
{
    // Copies the bundled instruments so their providers can be overwritten without touching the
    // bundled catalogue.
    std::vector<Instrument> instruments = Catalogue::bundled().instruments();
    FeedRoutes routes;
    for (const BundledRoute& route : kBundledRoutes) {
        routes.emplace(route.id, FeedRoute{route.source, route.symbol, route.scale});
    }
    for (Instrument& instrument : instruments) {
        const auto route = routes.find(instrument.id);
        // An instrument without a bundled route gets an empty source name, which selects
        // providerOf's fallback.
        instrument.provider = providerOf(route == routes.end() ? std::string_view() : route->second.source);
    }
    return RoutedCatalogue{Catalogue(std::move(instruments)), std::move(routes)};
}

} // namespace quayline::server
