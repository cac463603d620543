#include "WireFormat.h"

#include "Json.h"

#include <cstdio>
#include <ctime>

namespace quayline::service::WireFormat {

namespace {

// A member name followed by its value, appended after the members before it.
void appendMember(std::string& out, std::string_view nameAndColon, const Json& value)
{
    out += nameAndColon;
    JsonText::append(out, value);
}

// A list of ready JSON texts as an array.
template<typename Each>
void appendArray(std::string& out, std::size_t count, Each each)
{
    out += '[';
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            out += ',';
        }
        each(i);
    }
    out += ']';
}

} // namespace

std::string isoTimestamp(WallTime time)
{
    const std::time_t seconds = static_cast<std::time_t>(time.time_since_epoch().count());
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return buffer;
}

std::string instrument(const Instrument& instrument)
{
    Json object = Json::object();
    object["id"] = instrument.id;
    object["symbol"] = instrument.symbol;
    object["name"] = instrument.name;
    object["icon"] = instrument.icon;
    object["unit"] = instrument.unit;
    object["category"] = instrument.category;
    object["description"] = instrument.description;
    object["provider"] = instrument.provider;
    object["enabledByDefault"] = instrument.enabledByDefault;
    return JsonText::write(object);
}

CatalogueText::CatalogueText(const Catalogue& catalogue)
{
    for (const Instrument& entry : catalogue.instruments()) {
        m_entries.push_back(instrument(entry));
        m_ids.push_back(JsonText::write(entry.id));
    }
}

void appendQuote(std::string& out, const std::string& entryText, const FeedQuote& quote)
{
    // The catalogue object without its closing brace, then the quote's own members.
    out.append(entryText, 0, entryText.size() - 1);
    appendMember(out, ",\"price\":", quote.price ? Json(*quote.price) : Json(nullptr));
    if (quote.previousClose) {
        appendMember(out, ",\"previousClose\":", *quote.previousClose);
    }
    // The timestamp is digits and punctuation only: nothing in it needs escaping.
    out += ",\"fetchedAt\":\"";
    out += isoTimestamp(quote.fetchedAt);
    out += '"';
    if (quote.sourceName) {
        appendMember(out, ",\"sourceName\":", *quote.sourceName);
    }
    if (quote.sourceNote) {
        appendMember(out, ",\"sourceNote\":", *quote.sourceNote);
    }
    out += '}';
}

std::string bootstrap(const Catalogue& catalogue, const CatalogueText& text, std::int64_t refreshSeconds,
                      const std::string& installId, const std::vector<std::string>& selection,
                      const std::vector<FeedQuote>& quotes)
{
    std::vector<std::size_t> positions;
    std::vector<const FeedQuote*> quoted;
    std::size_t entryBytes = 0;
    for (std::size_t i = 0; i < selection.size(); ++i) {
        const std::size_t position = catalogue.position(selection[i]);
        if (position >= catalogue.instruments().size()) {
            continue;
        }
        positions.push_back(position);
        quoted.push_back(i < quotes.size() ? &quotes[i] : nullptr);
        entryBytes += text.entry(position).size();
    }

    std::string out;
    // Each entry appears twice (catalogue and quote), plus the quote's own members and the ids.
    out.reserve(256 + 2 * entryBytes + 160 * positions.size());
    appendMember(out, "{\"nextClientRefreshSeconds\":", refreshSeconds);
    appendMember(out, ",\"installId\":", installId);
    out += ",\"selectedInstrumentIds\":";
    appendArray(out, positions.size(), [&](std::size_t i) { out += text.id(positions[i]); });
    out += ",\"instruments\":";
    appendArray(out, positions.size(), [&](std::size_t i) { out += text.entry(positions[i]); });
    out += ",\"quotes\":[";
    bool first = true;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (!quoted[i]) {
            continue;
        }
        if (!first) {
            out += ',';
        }
        first = false;
        appendQuote(out, text.entry(positions[i]), *quoted[i]);
    }
    out += "]}";
    return out;
}

std::string searchResults(const Catalogue& catalogue, const CatalogueText& text,
                          const std::vector<const Instrument*>& results)
{
    std::string out = "{\"results\":";
    appendArray(out, results.size(),
                [&](std::size_t i) { out += text.entry(catalogue.position(results[i]->id)); });
    out += '}';
    return out;
}

std::string message(const std::string& text)
{
    return JsonText::write(Json{{"message", text}});
}

} // namespace quayline::service::WireFormat
