/*
 * Holds the instrument catalogue: a vector of instruments and an index from id to position, which
 * the constructor fills while refusing duplicate ids. bundled() supplies the built-in list and
 * sets decimals per category. Lookups go through the index; knownInOrder returns ids in catalogue
 * order, defaultSelection returns the entries enabled by default, and search ranks
 * case-insensitive matches against symbol, name and id.
 */
#include "feeds/Catalogue.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace quayline::server {

namespace {

constexpr const char* kProvider = "Quayline Simulator";

// Every bundled entry gets the same provider; enabledByDefault places it in defaultSelection().
Instrument entry(const char* id, const char* symbol, const char* name, const char* icon, const char* unit,
                 const char* category, const char* description, bool enabledByDefault = false)
{
    return Instrument{id, symbol, name, icon, unit, category, description, kProvider, enabledByDefault};
}

// ASCII only; other bytes, UTF-8 ones included, are left as they are, so non-ASCII letters match
// case-sensitively.
char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), asciiLower);
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr clamps at the end, so a text shorter than the prefix compares unequal instead of
    // throwing.
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

Catalogue::Catalogue(std::vector<Instrument> instruments)
    : m_instruments(std::move(instruments))
{
    for (std::size_t i = 0; i < m_instruments.size(); ++i) {
        // emplace keeps an existing key and reports false, so the second of two equal ids throws
        // and no catalogue is built.
        if (!m_index.emplace(m_instruments[i].id, i).second) {
            throw std::invalid_argument("duplicate instrument id in catalogue: " + m_instruments[i].id);
        }
    }
}

Catalogue Catalogue::bundled()
{
    const char* precious = "Precious metals";
    const char* base = "Base metals";
    const char* energy = "Energy";
    const char* indices = "Equity indices";
    const char* currencies = "Currencies";
    const char* crypto = "Crypto";
    std::vector<Instrument> instruments{
        entry("gold", "XAU", "Gold", "bar", "USD/oz", precious, "Spot gold per troy ounce", true),
        entry("silver", "XAG", "Silver", "bar", "USD/oz", precious, "Spot silver per troy ounce", true),
        entry("platinum", "XPT", "Platinum", "bar", "USD/oz", precious, "Spot platinum per troy ounce"),
        entry("palladium", "XPD", "Palladium", "bar", "USD/oz", precious, "Spot palladium per troy ounce"),
        entry("copper", "CU", "Copper", "cube", "USD/t", base, "Copper, three-month forward per tonne"),
        entry("aluminium", "AL", "Aluminium", "cube", "USD/t", base,
              "Primary aluminium, three-month forward per tonne"),
        entry("zinc", "ZN", "Zinc", "cube", "USD/t", base,
              "Special high grade zinc, three-month forward per tonne"),
        entry("nickel", "NI", "Nickel", "cube", "USD/t", base,
              "Primary nickel, three-month forward per tonne"),
        entry("lead", "PB", "Lead", "cube", "USD/t", base, "Lead, three-month forward per tonne"),
        entry("tin", "SN", "Tin", "cube", "USD/t", base, "Tin, three-month forward per tonne"),
        entry("wti", "WTI", "WTI Crude Oil", "flame", "USD/bbl", energy,
              "West Texas Intermediate, front month"),
        entry("brent", "BRENT", "Brent Crude Oil", "flame", "USD/bbl", energy, "Brent crude, front month",
              true),
        entry("natgas", "NG", "Natural Gas", "flame", "USD/MMBtu", energy,
              "Henry Hub natural gas, front month"),
        entry("gasoline", "RB", "RBOB Gasoline", "flame", "USD/gal", energy, "RBOB gasoline, front month"),
        entry("spx", "SPX", "S&P 500", "chart", "points", indices, "500 large US companies"),
        entry("ndx", "NDX", "Nasdaq 100", "chart", "points", indices,
              "100 largest non-financial Nasdaq listings"),
        entry("dji", "DJI", "Dow Jones Industrial Average", "chart", "points", indices, "30 US blue chips"),
        entry("dax", "DAX", "DAX 40", "chart", "points", indices,
              "40 largest companies on the Frankfurt exchange"),
        entry("ftse", "FTSE", "FTSE 100", "chart", "points", indices,
              "100 largest companies on the London exchange"),
        entry("n225", "N225", "Nikkei 225", "chart", "points", indices,
              "225 companies on the Tokyo exchange"),
        entry("sx5e", "SX5E", "Euro Stoxx 50", "chart", "points", indices, "50 euro-area blue chips"),
        entry("hsi", "HSI", "Hang Seng", "chart", "points", indices,
              "Largest companies on the Hong Kong exchange"),
        entry("eurusd", "EUR/USD", "Euro / US Dollar", "currency", "USD", currencies, "US dollars per euro"),
        entry("gbpusd", "GBP/USD", "British Pound / US Dollar", "currency", "USD", currencies,
              "US dollars per pound sterling"),
        entry("usdjpy", "USD/JPY", "US Dollar / Japanese Yen", "currency", "JPY", currencies,
              "Yen per US dollar"),
        entry("usdchf", "USD/CHF", "US Dollar / Swiss Franc", "currency", "CHF", currencies,
              "Swiss francs per US dollar"),
        entry("audusd", "AUD/USD", "Australian Dollar / US Dollar", "currency", "USD", currencies,
              "US dollars per Australian dollar"),
        entry("usdcad", "USD/CAD", "US Dollar / Canadian Dollar", "currency", "CAD", currencies,
              "Canadian dollars per US dollar"),
        entry("btc", "BTC", "Bitcoin", "coin", "USD", crypto, "Bitcoin in US dollars", true),
        entry("eth", "ETH", "Ethereum", "coin", "USD", crypto, "Ether in US dollars"),
        entry("sol", "SOL", "Solana", "coin", "USD", crypto, "Solana in US dollars"),
        entry("xrp", "XRP", "XRP", "coin", "USD", crypto, "XRP in US dollars"),
    };
    // Currency pairs read to four places (yen pairs to two), index levels to two.
    for (Instrument& instrument : instruments) {
        // Compares by content: usdjpy (unit JPY) gets 2 and eurusd gets 4, while metals, energy
        // and crypto keep the default decimals.
        if (instrument.category == currencies)
            instrument.decimals = instrument.unit == "JPY" ? 2 : 4;
        else if (instrument.category == indices)
            instrument.decimals = 2;
    }
    return Catalogue(std::move(instruments));
}

const Instrument* Catalogue::find(std::string_view id) const
{
    const auto it = m_index.find(id);
    // nullptr for an unknown id; otherwise the pointer points into this catalogue's own vector.
    return it == m_index.end() ? nullptr : &m_instruments[it->second];
}

std::size_t Catalogue::position(std::string_view id) const
{
    const auto it = m_index.find(id);
    // The largest size_t marks an unknown id; callers compare the result against the instrument
    // count, as knownInOrder does.
    return it == m_index.end() ? std::numeric_limits<std::size_t>::max() : it->second;
}

std::vector<std::string> Catalogue::knownInOrder(const std::vector<std::string_view>& ids) const
{
    std::vector<std::size_t> positions;
    positions.reserve(ids.size());
    for (const std::string_view id : ids) {
        if (const std::size_t at = position(id); at < m_instruments.size()) {
            positions.push_back(at);
        }
    }
    // Sorting the positions looks every id up once only.
    std::sort(positions.begin(), positions.end());
    // The result follows catalogue order, not input order, and drops unknown and repeated ids:
    // {"btc","gold","btc","nope"} gives positions 28, 0, 28, which sort and dedupe to 0, 28, so
    // the result is {"gold","btc"}.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    std::vector<std::string> known;
    known.reserve(positions.size());
    for (const std::size_t at : positions) {
        known.push_back(m_instruments[at].id);
    }
    return known;
}

std::vector<std::string> Catalogue::defaultSelection() const
{
    std::vector<std::string> ids;
    for (const Instrument& instrument : m_instruments) {
        // In bundled() this yields gold, silver, brent and btc, in that order.
        if (instrument.enabledByDefault) {
            ids.push_back(instrument.id);
        }
    }
    return ids;
}

std::vector<const Instrument*> Catalogue::search(std::string_view query, std::size_t limit) const
{
    const std::string needle = lowered(query);
    // Lowering keeps the length, so needle is empty only when query is; both this case and a zero
    // limit return nothing.
    if (needle.empty() || limit == 0) {
        return {};
    }
    // Ranks: 0 is an exact symbol or id, 1 a symbol prefix, 2 a name or id prefix, 3 a substring
    // anywhere; the first test that holds decides.
    constexpr int kNoMatch = 4;
    std::vector<std::pair<int, const Instrument*>> ranked;
    for (const Instrument& instrument : m_instruments) {
        // Every instrument is lowered afresh on each search, so the cost grows with catalogue
        // size.
        const std::string symbol = lowered(instrument.symbol);
        const std::string name = lowered(instrument.name);
        const std::string id = lowered(instrument.id);
        int rank = kNoMatch;
        if (symbol == needle || id == needle) {
            rank = 0;
        } else if (startsWith(symbol, needle)) {
            rank = 1;
        } else if (startsWith(name, needle) || startsWith(id, needle)) {
            rank = 2;
        } else if (symbol.find(needle) != std::string::npos || name.find(needle) != std::string::npos ||
                   id.find(needle) != std::string::npos) {
            rank = 3;
        }
        // Instruments with no match are left out rather than ranked last.
        if (rank != kNoMatch) {
            ranked.emplace_back(rank, &instrument);
        }
    }
    // A stable sort keeps catalogue order within a rank: "eur" gives eurusd rank 1 for its symbol
    // prefix, then sx5e rank 2 for its name "Euro Stoxx 50".
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    std::vector<const Instrument*> results;
    // Truncating after the sort keeps the best-ranked entries up to limit.
    for (std::size_t i = 0; i < ranked.size() && i < limit; ++i) {
        results.push_back(ranked[i].second);
    }
    return results;
}

} // namespace quayline::server
