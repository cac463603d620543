// The service's reading of the desktop client's request headers: the bearer token, the install id and
// the selected-instruments list. An accepted selection holds only known ids, once each, in catalogue
// order, each of them named in the header; written back as a header it reads as the same selection.

#include "FuzzCheck.h"

#include "api/BootstrapEndpoint.h"
#include "feeds/Catalogue.h"
#include "http/RequestHeaders.h"

#include <algorithm>
#include <set>

using namespace quayline::server;
using namespace Qt::StringLiterals;

namespace {

QString shown(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Either parseSelection rejects with no ids and a non-empty reason, or it accepts ids that are
// each in the catalogue, distinct, present in the header and in catalogue order. That accepted
// list, joined again with commas, must then parse to the same list.
void selection(std::string_view header, const Catalogue& catalogue)
{
    const SelectionParse parse = parseSelection(header, catalogue);
    if (!parse.accepted) {
        FUZZ_CHECK(parse.ids.empty() && !parse.message.empty(), shown(header));
        return;
    }
    std::set<std::string> seen;
    for (const std::string& id : parse.ids) {
        FUZZ_CHECK(catalogue.contains(id), shown(header));
        FUZZ_CHECK(seen.insert(id).second, shown(header));
        // Only a substring search: it shows the id came from the header text, not that it stood
        // between separators.
        FUZZ_CHECK(header.find(id) != std::string_view::npos, shown(header));
    }
    FUZZ_CHECK(std::is_sorted(parse.ids.begin(), parse.ids.end(),
                              [&](const auto& a, const auto& b) {
                                  return catalogue.position(a) < catalogue.position(b);
                              }),
               shown(header));
    std::string again;
    for (const std::string& id : parse.ids)
        again += (again.empty() ? "" : ",") + id;
    const SelectionParse reread = parseSelection(again, catalogue);
    FUZZ_CHECK(reread.accepted && reread.ids == parse.ids, shown(again));
}

// An accepted token has no leading or trailing space and occurs in the value after its first seven
// bytes, the length of "Bearer ". Prefixing it with "Bearer " again must yield the same token, and
// secretEquals must match the token against its own copy.
void authorization(std::string_view value)
{
    const auto token = RequestHeaders::bearerToken(value);
    if (!token)
        return;
    FUZZ_CHECK(!token->empty() && token->front() != ' ' && token->back() != ' ', shown(value));
    FUZZ_CHECK(value.size() > 7 && value.substr(7).find(*token) != std::string_view::npos, shown(value));
    const std::string again = "Bearer " + std::string(*token);
    FUZZ_CHECK(RequestHeaders::bearerToken(again) == token, shown(again));
    FUZZ_CHECK(RequestHeaders::secretEquals(*token, std::string(*token)), shown(value));
}

// An accepted install id is non-empty, fits in kMaxInstallIDBytes and holds none of the space,
// separator, slash, quote or line-break characters listed below.
void installID(std::string_view id)
{
    if (!RequestHeaders::isValidInstallID(id))
        return;
    FUZZ_CHECK(!id.empty() && id.size() <= RequestHeaders::kMaxInstallIDBytes, shown(id));
    FUZZ_CHECK(id.find_first_of(" ,;:/\\\"\r\n") == std::string_view::npos, shown(id));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Function-local static: the bundled catalogue is built once per process and shared by every
    // input.
    static const Catalogue catalogue = Catalogue::bundled();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The same bytes are offered to all three readers, each of which ignores what it rejects.
    selection(input, catalogue);
    authorization(input);
    installID(input);
    return 0;
}
