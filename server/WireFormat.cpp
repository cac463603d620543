/*
 * Produces the JSON text of the service's answers by joining JSON fragments that are written once
 * and reused. CatalogueText writes every instrument object and quoted id up front, indexed by
 * catalogue position. bootstrapHead opens the answer object without closing it, and
 * bootstrapSelection continues it with a leading comma and closes it, so the head must come first.
 * bootstrap joins the two. Quote objects reuse an instrument's text minus its closing brace, and
 * QuoteTexts caches the timestamp and source texts that repeat from quote to quote.
 */
#include "WireFormat.h"

#include "Json.h"

#include <cstdio>
#include <ctime>
#include <optional>

namespace quayline::service::WireFormat {

namespace {

// Ready JSON texts as an array.
template <typename Each> void appendArray(JsonText::Writer& out, std::size_t count, Each each)
{
    // Each text from each(i) is inserted as is, so it must already be valid JSON.
    out.text("[");
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            out.text(",");
        }
        out.text(each(i));
    }
    out.text("]");
}

// The quotes of one answer mostly share their timestamp and, per source, their source texts: each is
// written once and repeated.
class RepeatedText {
public:
    // Remembers only the most recent value, so alternating values are written anew each time. It
    // keeps a pointer to that value and reads it on the next call, so the string must stay alive
    // meanwhile.
    template <typename Write> const std::string& operator()(const std::string& value, Write write)
    {
        if (!m_value || *m_value != value) {
            m_value = &value;
            m_text = write(value);
        }
        return m_text;
    }

private:
    const std::string* m_value = nullptr;
    std::string m_text;
};

// Lives for one bootstrapSelection call, so its cached texts never cross answers.
struct QuoteTexts {
    std::optional<WallTime> fetchedAt;
    std::string fetchedAtText;
    RepeatedText sourceName;
    RepeatedText sourceNote;
};

// A quote: the catalogue keys (entryText, as instrument() wrote them) plus price (null when the feed has
// none), previousClose, fetchedAt and the optional source keys.
void appendQuote(JsonText::Writer& out, const std::string& entryText, const FeedQuote& quote,
                 QuoteTexts& texts)
{
    // The catalogue object without its closing brace, then the quote's own members.
    out.text(std::string_view(entryText).substr(0, entryText.size() - 1));
    out.text(",\"price\":").value(quote.price ? Json(*quote.price) : Json(nullptr));
    if (quote.previousClose) {
        out.text(",\"previousClose\":").value(*quote.previousClose);
    }
    // The timestamp is digits and punctuation only: nothing in it needs escaping.
    if (texts.fetchedAt != quote.fetchedAt) {
        texts.fetchedAt = quote.fetchedAt;
        texts.fetchedAtText = ",\"fetchedAt\":\"" + isoTimestamp(quote.fetchedAt) + "\"";
    }
    out.text(texts.fetchedAtText);
    const auto write = [](const std::string& value) {
        return JsonText::write(value);
    };
    if (quote.sourceName) {
        out.text(",\"sourceName\":").text(texts.sourceName(*quote.sourceName, write));
    }
    if (quote.sourceNote) {
        out.text(",\"sourceNote\":").text(texts.sourceNote(*quote.sourceNote, write));
    }
    out.text("}");
}

} // namespace

std::string isoTimestamp(WallTime time)
{
    // Treats the count as seconds since the epoch and formats it in UTC. A count of 0 gives
    // "1970-01-01T00:00:00Z", which is 20 characters and fits the 32-byte buffer.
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
    // Negative decimals leave the key out of the object.
    if (instrument.decimals >= 0)
        object["decimals"] = instrument.decimals;
    return JsonText::write(object);
}

// Entries and ids are pushed in catalogue order, so entry(p) and id(p) use the same position as
// Catalogue::position.
CatalogueText::CatalogueText(const Catalogue& catalogue)
{
    for (const Instrument& entry : catalogue.instruments()) {
        m_entries.push_back(instrument(entry));
        m_ids.push_back(JsonText::write(entry.id));
    }
}

std::string bootstrap(const Catalogue& catalogue, const CatalogueText& text, std::int64_t refreshSeconds,
                      const std::string& installID, const std::vector<std::string>& selection,
                      const std::vector<FeedQuote>& quotes)
{
    std::string answer = bootstrapHead(refreshSeconds, installID);
    answer += bootstrapSelection(catalogue, text, selection, quotes);
    return answer;
}

std::string bootstrapHead(std::int64_t refreshSeconds, const std::string& installID)
{
    std::string head;
    JsonText::Writer out(head);
    out.text("{\"nextClientRefreshSeconds\":").value(refreshSeconds);
    out.text(",\"installId\":").value(installID);
    return head;
}

std::string bootstrapSelection(const Catalogue& catalogue, const CatalogueText& text,
                               const std::vector<std::string>& selection,
                               const std::vector<FeedQuote>& quotes)
{
    std::vector<std::size_t> positions;
    std::vector<const FeedQuote*> quoted;
    std::size_t entryBytes = 0;
    // Ids that the catalogue does not hold (position out of range) are skipped. A quote is matched
    // by its index in the selection, so a skipped id still uses up its quote. Ids past the end of
    // quotes get no quote.
    for (std::size_t i = 0; i < selection.size(); ++i) {
        const std::size_t position = catalogue.position(selection[i]);
        if (position >= catalogue.instruments().size()) {
            continue;
        }
        positions.push_back(position);
        quoted.push_back(i < quotes.size() ? &quotes[i] : nullptr);
        entryBytes += text.entry(position).size();
    }

    std::string answer;
    // Each entry appears twice (catalogue and quote), plus the quote's own members and the ids.
    answer.reserve(128 + 2 * entryBytes + 160 * positions.size());
    JsonText::Writer out(answer);
    out.text(",\"selectedInstrumentIds\":");
    appendArray(out, positions.size(),
                [&](std::size_t i) -> const std::string& { return text.id(positions[i]); });
    out.text(",\"instruments\":");
    appendArray(out, positions.size(),
                [&](std::size_t i) -> const std::string& { return text.entry(positions[i]); });
    out.text(",\"quotes\":[");
    QuoteTexts texts;
    bool first = true;
    // Instruments without a quote still appear in "instruments" and are left out of "quotes" only.
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (!quoted[i]) {
            continue;
        }
        if (!first) {
            out.text(",");
        }
        first = false;
        appendQuote(out, text.entry(positions[i]), *quoted[i], texts);
    }
    out.text("]}");
    return answer;
}

std::string searchResults(const Catalogue& catalogue, const CatalogueText& text,
                          const std::vector<const Instrument*>& results)
{
    std::string answer;
    JsonText::Writer out(answer);
    out.text("{\"results\":");
    // Each result's id is looked up again to find its pre-written entry.
    appendArray(out, results.size(), [&](std::size_t i) -> const std::string& {
        return text.entry(catalogue.position(results[i]->id));
    });
    out.text("}");
    return answer;
}

std::string message(const std::string& text)
{
    return JsonText::write(Json{{"message", text}});
}

} // namespace quayline::service::WireFormat
