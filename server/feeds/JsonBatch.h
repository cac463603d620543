#pragma once

#include "feeds/QuoteSource.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

namespace quayline::server {

// Reads a JSON array of objects that each carry a "symbol" text, the form of the batch answers, once its
// nesting and size are within jsonShapeProblem()'s bounds. Calls
// each(symbol, object) for the objects of the wanted symbols; each answers a format problem, or empty.
// The first problem (including a body that is not such an array) ends the reading.
inline SourceReading readSymbolArray(
    std::string_view body, const std::vector<std::string>& symbols, const char* itemName,
    const std::function<std::string(const std::string&, const nlohmann::json&, SourceReading&)>& each)
{
    SourceReading reading;
    if (std::string problem = jsonShapeProblem(body); !problem.empty()) {
        reading.formatProblem = std::move(problem);
        return reading;
    }
    const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded()) {
        reading.formatProblem = "the answer is not JSON";
        return reading;
    }
    if (!document.is_array()) {
        reading.formatProblem = std::string("the answer is not an array of ") + itemName + "s";
        return reading;
    }
    for (const nlohmann::json& item : document) {
        if (!item.is_object() || !item.contains("symbol") || !item["symbol"].is_string()) {
            reading.formatProblem = std::string("symbol missing from a ") + itemName;
            return reading;
        }
        const std::string symbol = item["symbol"].get<std::string>();
        if (std::find(symbols.begin(), symbols.end(), symbol) == symbols.end()) {
            continue;
        }
        if (std::string problem = each(symbol, item, reading); !problem.empty()) {
            reading.quotes.clear();
            reading.formatProblem = std::move(problem);
            return reading;
        }
    }
    return reading;
}

} // namespace quayline::server
