/*
 * Turns the service's JSON answers into app types: the bootstrap answer into an AppPayload, a
 * symbol search into instruments, and three error bodies into optional values. Each decoder reads
 * through a JsonReader, and readInstrument is the shared step for bootstrap instruments, quotes
 * and search results. Each array is cut to ServiceLimits::maxEntriesPerAnswer before any entry is
 * read. decodeBootstrap and decodeSymbolSearch catch nothing, while the three error-body decoders
 * turn any DecodingError into nullopt.
 */
#include "service/WireFormat.h"

#include "service/AppError.h"
#include "service/ServiceLimits.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace WireFormat {

// All nine fields use the required accessors, so no field gets a default here.
Instrument readInstrument(const JsonReader& entry)
{
    Instrument instrument;
    instrument.id = entry.requiredString("id"_L1);
    instrument.symbol = entry.requiredString("symbol"_L1);
    instrument.name = entry.requiredString("name"_L1);
    instrument.icon = entry.requiredString("icon"_L1);
    instrument.unit = entry.requiredString("unit"_L1);
    instrument.category = entry.requiredString("category"_L1);
    instrument.description = entry.requiredString("description"_L1);
    instrument.provider = entry.requiredString("provider"_L1);
    instrument.enabledByDefault = entry.requiredBool("enabledByDefault"_L1);
    return instrument;
}

std::optional<QDateTime> parseInternetDateTime(const QString& text)
{
    // Matches only a date, "T", a time to the whole second, then "Z" or a ±hh:mm offset.
    // Fractional seconds, a lowercase "t" or "z", and spaces all fail the match. Being static, the
    // pattern is compiled once.
    static const QRegularExpression pattern(
        u"^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:(Z)|([+-])(\\d{2}):(\\d{2}))$"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // QDate and QTime refuse out-of-range fields that the pattern lets through, such as month 13
    // or second 60.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    // Group 7 holds "Z" when that form matched. An empty group means the offset form matched and
    // groups 8 to 10 are set. For "Z" the offset stays 0.
    if (match.captured(7).isEmpty()) {
        const int hours = match.captured(9).toInt();
        const int minutes = match.captured(10).toInt();
        // The pattern allows any two digits, so offsets such as +24:00 or +05:60 are refused here.
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // Example: "+05:30" gives (5 * 60 + 30) * 60 = 19800 seconds, and "-05:30" gives -19800.
        offsetSeconds = (hours * 60 + minutes) * 60;
        if (match.captured(8) == u"-"_s)
            offsetSeconds = -offsetSeconds;
    }
    // The clock time is read at its own fixed offset and then shifted to UTC, so 10:00:00+02:00
    // comes back as 08:00 UTC.
    return QDateTime(date, time, QTimeZone(offsetSeconds)).toUTC();
}

namespace {
// A quote without a price yields no snapshot.
std::optional<QuoteSnapshot> readQuote(const JsonReader& quote, const QDateTime& now)
{
    // All fields are read before the price is checked, so the instrument fields and fetchedAt are
    // demanded even from a quote that yields no snapshot.
    const Instrument instrument = readInstrument(quote);
    const std::optional<double> price = quote.optionalNumber("price"_L1);
    const std::optional<double> previousClose = quote.optionalNumber("previousClose"_L1);
    const QString fetchedAtText = quote.requiredString("fetchedAt"_L1);
    const std::optional<QString> sourceName = quote.optionalString("sourceName"_L1);
    const std::optional<QString> sourceNote = quote.optionalString("sourceNote"_L1);
    if (!price)
        return std::nullopt;

    QuoteSnapshot snapshot;
    snapshot.instrument = instrument;
    snapshot.price = *price;
    snapshot.previousClose = previousClose;
    // The sparkline has two points, previous close then price, when a previous close is given;
    // otherwise it has the price alone.
    snapshot.sparkline = previousClose ? QList<double>{*previousClose, *price} : QList<double>{*price};
    // A timestamp that does not parse falls back to the caller's now rather than failing the
    // quote.
    snapshot.fetchedAt = parseInternetDateTime(fetchedAtText).value_or(now);
    // Without a source name, the instrument's provider is used.
    snapshot.sourceName = sourceName.value_or(instrument.provider);
    snapshot.note = sourceNote;
    return snapshot;
}
} // namespace

AppPayload decodeBootstrap(const QByteArray& body, const QDateTime& now)
{
    const JsonReader response(JsonReader::parseObject(body));
    AppPayload payload;
    payload.refreshSeconds = response.requiredNumber("nextClientRefreshSeconds"_L1);
    payload.installID = response.requiredString("installId"_L1);
    const QList<QString> selected = response.requiredStringArray("selectedInstrumentIds"_L1);
    // The ids go into a set, so duplicates collapse and their order is lost.
    payload.selectedInstrumentIDs = QSet<QString>(selected.begin(), selected.end());

    // Entries past the cap are neither read nor checked.
    const QJsonArray instruments = response.requiredArray("instruments"_L1);
    // With the cap at N, an array of N + 5 entries yields N instruments and reserve asks for
    // exactly N.
    const qsizetype instrumentCount = std::min(instruments.size(), ServiceLimits::maxEntriesPerAnswer);
    payload.instruments.reserve(instrumentCount);
    for (qsizetype i = 0; i < instrumentCount; ++i)
        payload.instruments.append(readInstrument(response.objectAt(instruments, i, "instruments"_L1)));

    const QJsonArray quotes = response.requiredArray("quotes"_L1);
    const qsizetype quoteCount = std::min(quotes.size(), ServiceLimits::maxEntriesPerAnswer);
    payload.snapshots.reserve(quoteCount);
    for (qsizetype i = 0; i < quoteCount; ++i) {
        const JsonReader quote = response.objectAt(quotes, i, "quotes"_L1);
        // A quote without a price adds its id to unavailableIDs instead; readInstrument has
        // already read that same id.
        if (std::optional<QuoteSnapshot> snapshot = readQuote(quote, now))
            payload.snapshots.append(std::move(*snapshot));
        else
            payload.unavailableIDs.insert(quote.requiredString("id"_L1));
    }
    return payload;
}

// Results keep the service's order, cut to maxEntriesPerAnswer like the bootstrap lists.
QList<Instrument> decodeSymbolSearch(const QByteArray& body)
{
    const JsonReader response(JsonReader::parseObject(body));
    const QJsonArray results = response.requiredArray("results"_L1);
    const qsizetype count = std::min(results.size(), ServiceLimits::maxEntriesPerAnswer);
    QList<Instrument> instruments;
    instruments.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        instruments.append(readInstrument(response.objectAt(results, i, "results"_L1)));
    return instruments;
}

// A body that decodes as an object gives a SymbolSearchErrorBody even when it has no message, and
// only a DecodingError gives nullopt.
std::optional<SymbolSearchErrorBody> decodeSymbolSearchError(const QByteArray& body)
{
    try {
        const JsonReader response(JsonReader::parseObject(body));
        return SymbolSearchErrorBody{response.optionalString("message"_L1)};
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// Any DecodingError, from parsing or from reading retryAfterSeconds, becomes nullopt, so callers
// see either a number or nothing.
std::optional<double> decodeRetryAfterSeconds(const QByteArray& body)
{
    try {
        return JsonReader(JsonReader::parseObject(body)).requiredNumber("retryAfterSeconds"_L1);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// Works like decodeRetryAfterSeconds, but reads a required string "message".
std::optional<QString> decodeAccessDeniedMessage(const QByteArray& body)
{
    try {
        return JsonReader(JsonReader::parseObject(body)).requiredString("message"_L1);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

} // namespace WireFormat
