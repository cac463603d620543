/*
 * Answers the instrument search: reads the search text from the query, trims it, checks its length
 * in characters and returns the catalogue's ranked matches as JSON.
 */
#include "api/SearchEndpoint.h"

#include "base/Text.h"
#include "protocol/Protocol.h"

#include <algorithm>

namespace quayline::server {

namespace {

constexpr std::size_t kSearchResultLimit = 20;
constexpr std::size_t kMinSearchCharacters = 2;
constexpr std::size_t kMaxSearchCharacters = 64;

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so "é", which is two bytes,
// counts as one.
std::size_t codePointCount(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

HttpResponse answerSearch(const HttpRequest& request, const Configuration& config)
{
    const std::string raw = request.queryValue(protocol::query::kSearchText);
    const std::string_view query = trim(raw);
    // Trimming comes first, so " a " counts as one character and is refused with 400.
    const std::size_t length = codePointCount(query);
    if (length < kMinSearchCharacters) {
        return errorResponse(400, "Type at least two characters to search.");
    }
    if (length > kMaxSearchCharacters) {
        return errorResponse(400, "The search text is too long.");
    }
    return jsonResponse(200, AnswerWriter::searchResults(config.catalogue, config.catalogueText,
                                                         config.catalogue.search(query, kSearchResultLimit)));
}

} // namespace quayline::server
