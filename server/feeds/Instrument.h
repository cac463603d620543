#pragma once

#include <string>

namespace quayline::server {

// One catalogue entry, as the desktop client shows it.
struct Instrument {
    std::string id;          // stable key used by selections; lower-case ASCII
    std::string symbol;      // ticker symbol shown in the menu bar
    std::string name;        // display name
    std::string icon;        // glyph name for the instrument's kind
    std::string unit;        // unit of quotation, e.g. "USD/oz"
    std::string category;    // catalogue section
    std::string description; // one-line description
    std::string provider;    // name of the data provider
    bool enabledByDefault = false;
    int decimals = -1; // fraction digits a price is written with in `unit`; -1 leaves it to the client

    bool operator==(const Instrument&) const = default;
};

} // namespace quayline::server
