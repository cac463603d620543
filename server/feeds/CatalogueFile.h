#pragma once

#include "feeds/Catalogue.h"
#include "feeds/LiveFeed.h"

#include <filesystem>

namespace quayline::server {

// A catalogue with the live route of each instrument.
struct RoutedCatalogue {
    Catalogue catalogue;
    FeedRoutes routes; // instruments without a route have no live price
};

// Reads a catalogue file: a JSON object whose "instruments" array holds catalogue entries with the nine
// wire keys (id, symbol, name, icon, unit, category, description, provider, enabledByDefault), an optional
// "decimals" (0 to 8) and, optionally, "source": {"name": "binance", "symbol": "BTCUSDT", "scale": 1}. Throws
// std::runtime_error naming the file and the offending entry when the file cannot be read or is malformed.
RoutedCatalogue loadCatalogueFile(const std::filesystem::path& path);

// The same, from the file's text.
RoutedCatalogue parseCatalogue(std::string_view text);

// The bundled catalogue with its live routes; providers name the live sources.
RoutedCatalogue bundledLiveCatalogue();

} // namespace quayline::server
