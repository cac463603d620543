#pragma once

#include "base/Json.h"
#include "feeds/Catalogue.h"
#include "feeds/Instrument.h"
#include "feeds/QuoteFeed.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The answers of the endpoints, written as JSON text.
namespace quayline::server::AnswerWriter {

// The nine catalogue keys of an instrument, as a JSON object.
std::string instrument(const Instrument& instrument);

// The answer text of every entry of one catalogue, written once when the catalogue is loaded: answers
// are put together from it rather than written anew per request.
class CatalogueText {
public:
    explicit CatalogueText(const Catalogue& catalogue);

    // instrument() of the entry at this catalogue position.
    const std::string& entry(std::size_t position) const { return m_entries[position]; }
    // Its id as a JSON string.
    const std::string& id(std::size_t position) const { return m_ids[position]; }

private:
    std::vector<std::string> m_entries;
    std::vector<std::string> m_ids;
};

// The bootstrap answer: the selection's ids, catalogue entries and quotes (quotes[i] belongs to
// selection[i]); ids the catalogue does not hold are left out. It is bootstrapHead() followed by
// bootstrapSelection().
std::string bootstrap(const Catalogue& catalogue, const CatalogueText& text, std::int64_t refreshSeconds,
                      const std::string& installID, const std::vector<std::string>& selection,
                      const std::vector<FeedQuote>& quotes);

// The members of a bootstrap answer that belong to the install, without the closing brace.
std::string bootstrapHead(std::int64_t refreshSeconds, const std::string& installID);

// The rest of a bootstrap answer: what only the selection and its quotes decide, which installs with
// the same selection can share.
std::string bootstrapSelection(const Catalogue& catalogue, const CatalogueText& text,
                               const std::vector<std::string>& selection,
                               const std::vector<FeedQuote>& quotes);

// {"results": [catalogue entries]}
std::string searchResults(const Catalogue& catalogue, const CatalogueText& text,
                          const std::vector<const Instrument*>& results);

// {"retryAfterSeconds": seconds, "message": text}
std::string retryLater(std::int64_t retryAfterSeconds, const std::string& message);

} // namespace quayline::server::AnswerWriter
