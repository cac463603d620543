// The client's decoding of the market-data service's bodies: bootstrap, symbol search, the error,
// rate-limit and access-denied bodies, and the date-times inside them. Every input is offered to each
// decoder. Only DecodingError may escape the throwing decoders, the optional ones never throw, and
// whatever is accepted is written back as the service would and must decode to the same value.

#include "FuzzCheck.h"

#include "marketdata/WireFormat.h"
#include "net/AppError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {

// A fixed clock handed to every decodeBootstrap call, so the first decode and the reread see the
// same "now". Being static, it is one instance for the whole run.
const QDateTime& now()
{
    static const QDateTime stamp(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    return stamp;
}

// A date the service's form can carry: whole seconds, UTC, a four-digit year.
bool writable(const QDateTime& when)
{
    // Only the year range is tested. The same test decides whether encodeBootstrap writes a
    // fetchedAt and whether checkSameSnapshots expects now() back instead.
    return when.date().year() >= 1 && when.date().year() <= 9999;
}

QString internetDateTime(const QDateTime& when)
{
    // Converted to UTC and written without a fraction, so milliseconds are dropped. dateTime
    // therefore requires zero milliseconds before comparing a round trip.
    return when.toUTC().toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s);
}

QJsonObject instrumentObject(const Instrument& instrument)
{
    return QJsonObject{
        {u"id"_s, instrument.id},
        {u"symbol"_s, instrument.symbol},
        {u"name"_s, instrument.name},
        {u"icon"_s, instrument.icon},
        {u"unit"_s, instrument.unit},
        {u"category"_s, instrument.category},
        {u"description"_s, instrument.description},
        {u"provider"_s, instrument.provider},
        {u"enabledByDefault"_s, instrument.enabledByDefault},
    };
}

QJsonArray instrumentArray(const QList<Instrument>& instruments)
{
    QJsonArray array;
    for (const Instrument& instrument : instruments)
        array.append(instrumentObject(instrument));
    return array;
}

// Rebuilds a body the way the service writes it. The quotes list holds the snapshots first, then
// one placeholder per unavailable id, carrying only the id, a null price and an empty fetchedAt.
QByteArray encodeBootstrap(const BootstrapAnswer& payload)
{
    QJsonArray quotes;
    for (const QuoteSnapshot& snapshot : payload.snapshots) {
        QJsonObject quote = instrumentObject(snapshot.instrument);
        quote.insert(u"price"_s, snapshot.price);
        // previousClose and sourceNote are left out when absent rather than written as null.
        if (snapshot.previousClose)
            quote.insert(u"previousClose"_s, *snapshot.previousClose);
        quote.insert(u"fetchedAt"_s,
                     writable(snapshot.fetchedAt) ? internetDateTime(snapshot.fetchedAt) : QString());
        quote.insert(u"sourceName"_s, snapshot.sourceName);
        if (snapshot.note)
            quote.insert(u"sourceNote"_s, *snapshot.note);
        quotes.append(quote);
    }
    for (const QString& id : payload.unavailableIDs) {
        // A default Instrument with only its id set, so every other catalogue member is written
        // with its default value.
        Instrument placeholder;
        placeholder.id = id;
        QJsonObject quote = instrumentObject(placeholder);
        quote.insert(u"price"_s, QJsonValue::Null);
        quote.insert(u"fetchedAt"_s, QString());
        quotes.append(quote);
    }
    QJsonArray selected;
    for (const QString& id : payload.selectedInstrumentIDs)
        selected.append(id);
    const QJsonObject body{
        {u"nextClientRefreshSeconds"_s, payload.refreshSeconds},
        {u"installId"_s, payload.installID},
        {u"selectedInstrumentIds"_s, selected},
        {u"instruments"_s, instrumentArray(payload.instruments)},
        {u"quotes"_s, quotes},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Pairs snapshots by index, so the decoder must keep the order of the quotes.
void checkSameSnapshots(const QList<QuoteSnapshot>& first, const QList<QuoteSnapshot>& second)
{
    FUZZ_CHECK(first.size() == second.size(), QString());
    for (qsizetype i = 0; i < first.size(); ++i) {
        QuoteSnapshot expected = first[i];
        // A date outside the four-digit years is written empty and read back as "now".
        if (!writable(expected.fetchedAt))
            expected.fetchedAt = now();
        FUZZ_CHECK(expected == second[i], u"quote %1 changed"_s.arg(i));
    }
}

// Decodes, writes the result back, decodes again and compares member by member. Snapshots go
// through checkSameSnapshots because their fetchedAt may legitimately come back as now().
void bootstrap(const QByteArray& body)
{
    const auto payload =
        fuzz::decoded<DecodingError>([&] { return WireFormat::decodeBootstrap(body, now()); });
    if (!payload)
        return;
    const QByteArray again = encodeBootstrap(*payload);
    const auto reread =
        fuzz::decoded<DecodingError>([&] { return WireFormat::decodeBootstrap(again, now()); });
    FUZZ_CHECK(reread.has_value(), QString::fromUtf8(again));
    FUZZ_CHECK(reread->instruments == payload->instruments, QString());
    checkSameSnapshots(payload->snapshots, reread->snapshots);
    FUZZ_CHECK(reread->unavailableIDs == payload->unavailableIDs, QString());
    FUZZ_CHECK(reread->refreshSeconds == payload->refreshSeconds, QString());
    FUZZ_CHECK(reread->installID == payload->installID, QString());
    FUZZ_CHECK(reread->selectedInstrumentIDs == payload->selectedInstrumentIDs, QString());
}

void symbolSearch(const QByteArray& body)
{
    const auto results = fuzz::decoded<DecodingError>([&] { return WireFormat::decodeSymbolSearch(body); });
    if (!results)
        return;
    // The results are wrapped again under the "results" key, the only member the search body
    // needs.
    const QByteArray again =
        QJsonDocument(QJsonObject{{u"results"_s, instrumentArray(*results)}}).toJson(QJsonDocument::Compact);
    const auto reread = fuzz::decoded<DecodingError>([&] { return WireFormat::decodeSymbolSearch(again); });
    FUZZ_CHECK(reread && *reread == *results, QString::fromUtf8(again));
}

// The optional decoders answer "not that record" instead of throwing.
template <typename Decode> auto neverThrows(Decode decode)
{
    try {
        return decode();
    } catch (...) {
        // Any exception counts as a failure here, DecodingError included, unlike the throwing
        // decoders.
        fuzz::fail(__FILE__, __LINE__, "an optional decoder threw", QString());
    }
}

QByteArray encodeObject(const QString& key, const QJsonValue& value)
{
    return QJsonDocument(QJsonObject{{key, value}}).toJson(QJsonDocument::Compact);
}

void errorBodies(const QByteArray& body)
{
    if (const auto error = neverThrows([&] { return WireFormat::decodeSymbolSearchError(body); })) {
        // A message missing from the decoded error is written as JSON null, and the reread must
        // hold the same optional.
        const QByteArray again =
            encodeObject(u"message"_s, error->message ? QJsonValue(*error->message) : QJsonValue());
        const auto reread = neverThrows([&] { return WireFormat::decodeSymbolSearchError(again); });
        FUZZ_CHECK(reread && reread->message == error->message, QString::fromUtf8(again));
    }
    // Each accepted value is written alone in a one-member object and must decode to an equal
    // value.
    if (const auto seconds = neverThrows([&] { return WireFormat::decodeRetryAfterSeconds(body); })) {
        const auto reread = neverThrows([&] {
            return WireFormat::decodeRetryAfterSeconds(encodeObject(u"retryAfterSeconds"_s, *seconds));
        });
        FUZZ_CHECK(reread == seconds, QString::number(*seconds));
    }
    if (const auto message = neverThrows([&] { return WireFormat::decodeAccessDeniedMessage(body); })) {
        const auto reread = neverThrows(
            [&] { return WireFormat::decodeAccessDeniedMessage(encodeObject(u"message"_s, *message)); });
        FUZZ_CHECK(reread == message, *message);
    }
}

// An accepted text must give a valid UTC time with zero milliseconds. Within the writable years it
// must format and parse back to the same instant.
void dateTime(const QString& text)
{
    const auto when = WireFormat::parseInternetDateTime(text);
    if (!when)
        return;
    FUZZ_CHECK(when->isValid() && when->timeSpec() == Qt::UTC, text);
    FUZZ_CHECK(when->time().msec() == 0, text);
    // Outside years 1 to 9999, internetDateTime cannot produce the four-digit form, so the round
    // trip is skipped.
    if (!writable(*when))
        return;
    const QString again = internetDateTime(*when);
    FUZZ_CHECK(WireFormat::parseInternetDateTime(again) == when, text + u" -> "_s + again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body = fuzz::bytes(data, size);
    bootstrap(body);
    symbolSearch(body);
    errorBodies(body);
    // QString::fromUtf8 turns invalid byte sequences into replacement characters, so the date
    // parser always receives well-formed text.
    dateTime(QString::fromUtf8(body));
    return 0;
}
