#pragma once

#include "feeds/Instrument.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quayline::server {

// The instruments the service offers, in display order. Immutable after construction, so it may be
// shared between request threads without locking.
class Catalogue {
public:
    explicit Catalogue(std::vector<Instrument> instruments);

    // The bundled catalogue of real instruments served by default.
    static Catalogue bundled();

    const std::vector<Instrument>& instruments() const { return m_instruments; }
    const Instrument* find(std::string_view id) const;
    bool contains(std::string_view id) const { return find(id) != nullptr; }

    // Catalogue position of an id, used to present selections in catalogue order.
    // Unknown ids sort last.
    std::size_t position(std::string_view id) const;

    // The ids the catalogue holds among the given ones, in catalogue order and each once; the others are
    // left out.
    std::vector<std::string> knownInOrder(const std::vector<std::string_view>& ids) const;

    // Ids of the entries flagged enabledByDefault, in catalogue order.
    std::vector<std::string> defaultSelection() const;

    // Case-insensitive search over symbol, name and id. Results are ranked: exact symbol or id,
    // then symbol prefix, then name or id prefix, then substring of symbol, name or id; ties keep
    // catalogue order. At most limit results. The query is used as given (callers trim it).
    std::vector<const Instrument*> search(std::string_view query, std::size_t limit) const;

private:
    // Hashes a std::string and a std::string_view alike, so that a lookup by view builds no string.
    struct IDHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view id) const noexcept
        {
            return std::hash<std::string_view>{}(id);
        }
    };

    std::vector<Instrument> m_instruments;
    // Looked up for every id of every request: hashed, not ordered.
    std::unordered_map<std::string, std::size_t, IDHash, std::equal_to<>> m_index;
};

} // namespace quayline::server
