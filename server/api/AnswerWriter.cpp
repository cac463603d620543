/*
 * Writes the JSON answers of the endpoints by splicing ready-made text instead of building
 * documents. CatalogueText renders each catalogue entry and its id once, and answers copy those
 * strings by catalogue position. A bootstrap answer is split in two: bootstrapHead opens the
 * object with the per-install members and leaves it open, and bootstrapSelection continues that
 * object with the members decided only by the selection and its quotes. Because of this split, the
 * selection part can be cached and shared across installs.
 */
#include "api/AnswerWriter.h"

#include "base/Json.h"
#include "protocol/Protocol.h"

#include <optional>

namespace quayline::server::AnswerWriter {

namespace {

namespace key = protocol::key;

// Ready JSON texts as an array.
template <typename Each> void appendArray(JsonText::Writer& out, std::size_t count, Each each)
{
    out.beginArray();
    for (std::size_t i = 0; i < count; ++i) {
        // each(i) must return already-encoded JSON, because ready() inserts it as it stands.
        out.ready(each(i));
    }
    out.endArray();
}

// The quotes of one answer mostly share their timestamp and, per source, their source texts: each is
// written once and repeated.
class RepeatedText {
public:
    template <typename Write> const std::string& operator()(const std::string& value, Write write)
    {
        // The comparison is by content, so equal texts from different quotes reuse one encoding.
        // The stored pointer must stay alive until the next call; in bootstrapSelection this holds
        // because quotes outlives texts.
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

// State carried across the quotes of one answer so that repeated timestamps and source texts are
// encoded only once.
struct QuoteTexts {
    std::optional<WallTime> fetchedAt;
    std::string fetchedAtText; // the JSON string of fetchedAt
    RepeatedText sourceName;
    RepeatedText sourceNote;
};

// A quote: the catalogue keys (entryText, as instrument() wrote them) plus price (null when the feed has
// none), previousClose, fetchedAt and the optional source keys.
void appendQuote(JsonText::Writer& out, const std::string& entryText, const FeedQuote& quote,
                 QuoteTexts& texts)
{
    // The quote starts with the entry's own members, so a client finds the catalogue keys in a
    // quote just as in the instruments array.
    out.beginObject().members(entryText);
    out.member(key::kPrice, quote.price ? Json(*quote.price) : Json(nullptr));
    if (quote.previousClose) {
        out.member(key::kPreviousClose, *quote.previousClose);
    }
    // fetchedAt starts empty, so the first quote always encodes its timestamp, and later quotes
    // re-encode it only when it changes.
    if (texts.fetchedAt != quote.fetchedAt) {
        texts.fetchedAt = quote.fetchedAt;
        // Digits and punctuation only: nothing in it needs escaping.
        texts.fetchedAtText = "\"" + isoTimestamp(quote.fetchedAt) + "\"";
    }
    out.key(key::kFetchedAt).ready(texts.fetchedAtText);
    const auto write = [](const std::string& value) {
        return JsonText::write(value);
    };
    if (quote.sourceName) {
        out.key(key::kSourceName).ready(texts.sourceName(*quote.sourceName, write));
    }
    if (quote.sourceNote) {
        out.key(key::kSourceNote).ready(texts.sourceNote(*quote.sourceNote, write));
    }
    out.endObject();
}

} // namespace

std::string instrument(const Instrument& instrument)
{
    std::string text;
    JsonText::Writer out(text);
    out.beginObject()
        .member(key::kID, instrument.id)
        .member(key::kSymbol, instrument.symbol)
        .member(key::kName, instrument.name)
        .member(key::kIcon, instrument.icon)
        .member(key::kUnit, instrument.unit)
        .member(key::kCategory, instrument.category)
        .member(key::kDescription, instrument.description)
        .member(key::kProvider, instrument.provider)
        .member(key::kEnabledByDefault, instrument.enabledByDefault);
    // A negative decimals value means none, and the key is left out, so the object carries nine or
    // ten keys.
    if (instrument.decimals >= 0) {
        out.member(key::kDecimals, instrument.decimals);
    }
    out.endObject();
    return text;
}

CatalogueText::CatalogueText(const Catalogue& catalogue)
{
    // Entries and ids are pushed in catalogue order, so one catalogue position indexes both
    // vectors.
    for (const Instrument& entry : catalogue.instruments()) {
        m_entries.push_back(instrument(entry));
        m_ids.push_back(JsonText::write(entry.id));
    }
}

std::string bootstrap(const Catalogue& catalogue, const CatalogueText& text, std::int64_t refreshSeconds,
                      const std::string& installID, const std::vector<std::string>& selection,
                      const std::vector<FeedQuote>& quotes)
{
    // The head leaves its object open; the selection part continues it and closes it.
    std::string answer = bootstrapHead(refreshSeconds, installID);
    answer += bootstrapSelection(catalogue, text, selection, quotes);
    return answer;
}

std::string bootstrapHead(std::int64_t refreshSeconds, const std::string& installID)
{
    std::string head;
    JsonText::Writer out(head);
    out.beginObject().member(key::kRefreshSeconds, refreshSeconds).member(key::kInstallID, installID);
    return head;
}

std::string bootstrapSelection(const Catalogue& catalogue, const CatalogueText& text,
                               const std::vector<std::string>& selection,
                               const std::vector<FeedQuote>& quotes)
{
    std::vector<std::size_t> positions;
    std::vector<const FeedQuote*> quoted;
    std::size_t entryBytes = 0;
    // Unknown ids are skipped, but i still indexes the original selection, so quotes[i] stays
    // paired with selection[i]. For example, with selection {a, x, b} where x is unknown, b keeps
    // quotes[2].
    for (std::size_t i = 0; i < selection.size(); ++i) {
        const std::size_t position = catalogue.position(selection[i]);
        if (position >= catalogue.instruments().size()) {
            continue;
        }
        positions.push_back(position);
        // A selection longer than quotes gives entries with no quote: they are still listed under
        // ids and instruments but get no element in the quotes array.
        quoted.push_back(i < quotes.size() ? &quotes[i] : nullptr);
        entryBytes += text.entry(position).size();
    }

    std::string answer;
    // Each entry appears twice (catalogue and quote), plus the quote's own members and the ids.
    answer.reserve(128 + 2 * entryBytes + 160 * positions.size());
    JsonText::Writer out(answer);
    // continueObject appends to the object that bootstrapHead opened, so this text is valid only
    // when it follows a head.
    out.continueObject().key(key::kSelectedInstrumentIDs);
    appendArray(out, positions.size(),
                [&](std::size_t i) -> const std::string& { return text.id(positions[i]); });
    out.key(key::kInstruments);
    appendArray(out, positions.size(),
                [&](std::size_t i) -> const std::string& { return text.entry(positions[i]); });
    out.key(key::kQuotes).beginArray();
    // Shared by every quote of this answer only.
    QuoteTexts texts;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (quoted[i]) {
            appendQuote(out, text.entry(positions[i]), *quoted[i], texts);
        }
    }
    out.endArray().endObject();
    return answer;
}

std::string searchResults(const Catalogue& catalogue, const CatalogueText& text,
                          const std::vector<const Instrument*>& results)
{
    std::string answer;
    JsonText::Writer out(answer);
    out.beginObject().key(key::kResults);
    appendArray(out, results.size(), [&](std::size_t i) -> const std::string& {
        // Each result must be a catalogue entry, because its position indexes the prerendered
        // text.
        return text.entry(catalogue.position(results[i]->id));
    });
    out.endObject();
    return answer;
}

std::string retryLater(std::int64_t retryAfterSeconds, const std::string& message)
{
    std::string answer;
    JsonText::Writer(answer)
        .beginObject()
        .member(key::kRetryAfterSeconds, retryAfterSeconds)
        .member(key::kMessage, message)
        .endObject();
    return answer;
}

} // namespace quayline::server::AnswerWriter
