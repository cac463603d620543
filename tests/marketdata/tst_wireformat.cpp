/*
 * Tests WireFormat's decoders for the bootstrap answer, symbol search and error bodies. Small
 * helpers assemble JSON by joining byte strings: entry builds a catalogue instrument, quote adds a
 * fixed fetch time to one, and body wraps both lists with refresh seconds, install id and selected
 * ids. Failures must throw DecodingError, whose detail names the offending value's path and what
 * was found there. Past ServiceLimits::maxEntriesPerAnswer, entries are dropped unless selected,
 * and a fetch time that doesn't parse falls back to the conversion time. The last test decodes
 * fixture files read from the QUAYLINE_PROTOCOL_FIXTURES directory.
 */
#include "marketdata/ServiceLimits.h"
#include "marketdata/WireFormat.h"
#include "net/AppError.h"

#include <QFile>
#include <QTest>
#include <algorithm>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// What the service writes from a fixed catalogue, feed and clock (tst_server_protocolanswers).
QByteArray golden(const char* name)
{
    // When the file can't be opened the result is an empty array, and decoding it then fails as an
    // empty body.
    QFile file(QStringLiteral(QUAYLINE_PROTOCOL_FIXTURES "/") + QLatin1StringView(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Passed to every bootstrap decode; the fetchedAt rows expect this value back wherever the
// timestamp text is refused.
const QDateTime conversionTime = QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC);

// Writes every required key, with symbol "S" and name "N" put before the id, so id "a" gets name
// "Na". extra is inserted before the closing brace and so must start with a comma.
QByteArray entry(const QByteArray& id, const QByteArray& extra = {})
{
    return R"({"id":")" + id + R"(","symbol":"S)" + id + R"(","name":"N)" + id +
           R"(","icon":"i","unit":"u","category":"c","description":"d","provider":"P","enabledByDefault":true)" +
           extra + "}";
}

// Adds only a fixed UTC fetch time; any price comes through extra, so quote("b", {}) has none.
QByteArray quote(const QByteArray& id, const QByteArray& extra)
{
    return entry(id, R"(,"fetchedAt":"2026-06-01T12:00:00Z")" + extra);
}

// instruments and quotes are element text placed between brackets, so {} gives an empty array. The
// defaults select "a" and refresh every 300 seconds.
QByteArray body(const QByteArray& instruments, const QByteArray& quotes,
                const QByteArray& selected = R"(["a"])", const QByteArray& refresh = "300")
{
    return R"({"nextClientRefreshSeconds":)" + refresh + R"(,"installId":"I","selectedInstrumentIds":)" +
           selected + R"(,"instruments":[)" + instruments + R"(],"quotes":[)" + quotes + "]}";
}
} // namespace

class TestWireFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bootstrapBodies_data();
    void bootstrapBodies();
    void quoteConversion();
    void duplicatesPassThrough();
    void entriesPastTheCapAreIgnored();
    void selectedEntriesPastTheCapAreKept_data();
    void selectedEntriesPastTheCapAreKept();
    void entryAndQuoteDisagree();
    void fetchedAt_data();
    void fetchedAt();
    void searchBodies_data();
    void searchBodies();
    void decimals_data();
    void decimals();
    void errorBodies();
    void errorDetails_data();
    void errorDetails();
    void decodesTheServiceGoldenAnswers();
};

void TestWireFormat::bootstrapBodies_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<int>("snapshots");
    QTest::addColumn<QStringList>("unavailable");

    const QStringList none;
    // One catalogue entry and no quotes: it decodes to no snapshots.
    QTest::newRow("minimal valid, empty quotes") << body(entry("a"), {}) << true << 0 << none;
    QTest::newRow("integer refresh seconds")
        << body({}, quote("a", R"(,"price":2)"), R"([])", "300") << true << 1 << none;
    // A null or absent price doesn't fail the body; the quote's id is reported as unavailable
    // instead.
    QTest::newRow("price null is unavailable")
        << body({}, quote("a", R"(,"price":null)")) << true << 0 << QStringList{u"a"_s};
    QTest::newRow("price absent is unavailable")
        << body({}, quote("b", {})) << true << 0 << QStringList{u"b"_s};
    QTest::newRow("extra keys ignored")
        << body(entry("a", R"(,"extra":[1,{"x":null}])"), {}).replace("{\"next", "{\"unknown\":true,\"next")
        << true << 0 << none;
    // "true" appears in an entry only as enabledByDefault, so this makes it the number 1, which is
    // refused.
    QTest::newRow("enabledByDefault as 1") << body(entry("a").replace("true", "1"), {}) << false << 0 << none;
    QTest::newRow("missing instrument key")
        << body(entry("a").replace(R"("unit":"u",)", ""), {}) << false << 0 << none;
    QTest::newRow("null required key")
        << body(entry("a").replace(R"("icon":"i")", R"("icon":null)"), {}) << false << 0 << none;
    // The first quote is fine, yet the second price given as text fails the whole answer.
    QTest::newRow("price as text fails the whole body")
        << body({}, quote("a", R"(,"price":2)") + "," + quote("b", R"(,"price":"3")")) << false << 0 << none;
    // entry lacks fetchedAt, which a quote requires.
    QTest::newRow("fetchedAt missing") << body({}, entry("a", R"(,"price":2)")) << false << 0 << none;
    QTest::newRow("sourceName as number")
        << body({}, quote("a", R"(,"price":2,"sourceName":5)")) << false << 0 << none;
    QTest::newRow("selected ids not strings") << body({}, {}, "[1]") << false << 0 << none;
    // The refresh seconds given as a JSON string are refused.
    QTest::newRow("refresh as text") << body({}, {}, R"([])", R"("300")") << false << 0 << none;
    QTest::newRow("not JSON") << QByteArray("<html>") << false << 0 << none;
    QTest::newRow("empty body") << QByteArray() << false << 0 << none;
    QTest::newRow("array instead of object") << QByteArray("[]") << false << 0 << none;
    QTest::newRow("quote element not an object") << body({}, "3") << false << 0 << none;
}

// Rows that decode must give the expected snapshot count and unavailable ids, plus the 300 refresh
// and install id every body carries. Rows that fail must throw DecodingError with a description.
// When a good row throws, the detail becomes the failure message.
void TestWireFormat::bootstrapBodies()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    QFETCH(int, snapshots);
    QFETCH(QStringList, unavailable);
    try {
        const BootstrapAnswer payload = WireFormat::decodeBootstrap(json, conversionTime);
        QVERIFY2(decodes, "decoded a body that must fail");
        QCOMPARE(payload.snapshots.size(), snapshots);
        QCOMPARE(payload.unavailableIDs, QSet<QString>(unavailable.begin(), unavailable.end()));
        QCOMPARE(payload.refreshSeconds, 300.0);
        QCOMPARE(payload.installID, u"I"_s);
    } catch (const DecodingError& error) {
        QVERIFY2(!decodes, qPrintable(error.detail()));
        QVERIFY(!error.description().isEmpty());
    }
}

void TestWireFormat::quoteConversion()
{
    // Quote a has a previous close, a null source name and a source note; quote b has neither
    // close nor note.
    const BootstrapAnswer payload = WireFormat::decodeBootstrap(
        body({}, quote("a", R"(,"price":2.5,"previousClose":2,"sourceName":null,"sourceNote":"delayed")") +
                     "," + quote("b", R"(,"price":7,"sourceName":"Desk")")),
        conversionTime);
    QCOMPARE(payload.snapshots.size(), 2);
    const QuoteSnapshot& a = payload.snapshots[0];
    QCOMPARE(a.price, 2.5);
    QCOMPARE(a.previousClose, std::optional<double>(2));
    // The sparkline runs from the previous close to the price, 2 then 2.5; b has no close and gets
    // only its price.
    QCOMPARE(a.sparkline, (QList<double>{2, 2.5}));
    QCOMPARE(a.sourceName, u"P"_s); // null source name falls back to the provider
    QCOMPARE(a.note, std::optional<QString>(u"delayed"_s));
    // A freshly decoded snapshot has no previous refresh price.
    QVERIFY(!a.previousRefreshPrice);
    QCOMPARE(a.fetchedAt, QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC));
    const QuoteSnapshot& b = payload.snapshots[1];
    QVERIFY(!b.previousClose);
    QCOMPARE(b.sparkline, QList<double>{7});
    QCOMPARE(b.sourceName, u"Desk"_s);
    QVERIFY(!b.note);
}

void TestWireFormat::duplicatesPassThrough()
{
    // Catalogue entries and quotes for "a" are each listed twice, and "z" is quoted twice without
    // a price.
    const BootstrapAnswer payload =
        WireFormat::decodeBootstrap(body(entry("a") + "," + entry("a"),
                                         quote("a", R"(,"price":1)") + "," + quote("a", R"(,"price":2)") +
                                             "," + quote("z", {}) + "," + quote("z", {}),
                                         R"(["a","a"])"),
                                    conversionTime);
    // Both duplicate entries and both priced quotes are kept as given. The two "z" ids collapse in
    // the unavailable set, and the two selected "a" ids collapse too.
    QCOMPARE(payload.instruments.size(), 2);
    QCOMPARE(payload.snapshots.size(), 2);
    QCOMPARE(payload.unavailableIDs, QSet<QString>{u"z"_s});
    QCOMPARE(payload.selectedInstrumentIDs, QSet<QString>{u"a"_s});
}

void TestWireFormat::entriesPastTheCapAreIgnored()
{
    // One more entry than the cap, the extra one malformed: it is neither taken nor checked.
    const qsizetype cap = ServiceLimits::maxEntriesPerAnswer;
    QByteArrayList instruments;
    QByteArrayList quotes;
    QByteArrayList results;
    for (qsizetype i = 0; i < cap; ++i) {
        const QByteArray id = "i" + QByteArray::number(i);
        instruments.append(entry(id));
        // The last quote within the cap has no price, so its id must end up unavailable, leaving
        // cap - 1 snapshots.
        quotes.append(quote(id, i == cap - 1 ? QByteArray() : QByteArray(R"(,"price":1)")));
    }
    // Past the cap, a non-object instrument and a quote with a text price and no id would fail
    // decoding if they were read.
    instruments.append("3");
    quotes.append(R"({"price":"bad"})");
    const BootstrapAnswer payload =
        WireFormat::decodeBootstrap(body(instruments.join(','), quotes.join(',')), conversionTime);
    QCOMPARE(payload.instruments.size(), cap);
    QCOMPARE(payload.snapshots.size(), cap - 1);
    QCOMPARE(payload.unavailableIDs, QSet<QString>{u"i%1"_s.arg(cap - 1)});

    // Symbol search caps its results the same way, so the same list yields exactly cap
    // instruments.
    const QList<Instrument> found =
        WireFormat::decodeSymbolSearch(R"({"results":[)" + instruments.join(',') + "]}");
    QCOMPARE(found.size(), cap);
}

void TestWireFormat::selectedEntriesPastTheCapAreKept_data()
{
    // An answer listing 1100 instruments with their quotes; the selected ids sit at these positions.
    QTest::addColumn<QList<int>>("selectedAt");
    const int cap = int(ServiceLimits::maxEntriesPerAnswer);
    // Positions 0 and cap - 1 both fall inside the cap, so nothing extra is taken.
    QTest::newRow("within the cap") << QList<int>{0, cap - 1};
    QTest::newRow("just past the cap") << QList<int>{3, cap};
    QTest::newRow("at the very end") << QList<int>{cap + 99};
    QTest::newRow("all past the cap") << QList<int>{cap + 1, cap + 50, cap + 98};
}

// Builds cap + 100 instruments, each with a priced quote, and selects the ids at the row's
// positions.
void TestWireFormat::selectedEntriesPastTheCapAreKept()
{
    QFETCH(QList<int>, selectedAt);
    const qsizetype cap = ServiceLimits::maxEntriesPerAnswer;
    QByteArrayList instruments;
    QByteArrayList quotes;
    QByteArrayList selected;
    for (int i = 0; i < cap + 100; ++i) {
        const QByteArray id = "i" + QByteArray::number(i);
        instruments.append(entry(id));
        quotes.append(quote(id, R"(,"price":1)"));
        if (selectedAt.contains(i))
            selected.append('"' + id + '"');
    }
    // Listed again past the cap: taken once.
    instruments.append(entry("i" + QByteArray::number(selectedAt.last())));
    const BootstrapAnswer payload = WireFormat::decodeBootstrap(
        body(instruments.join(','), quotes.join(','), '[' + selected.join(',') + ']'), conversionTime);

    // Each selected position at or past the cap adds one instrument and one snapshot. For example,
    // {3, cap} expects cap + 1, and {cap + 1, cap + 50, cap + 98} expects cap + 3.
    const qsizetype pastTheCap =
        std::count_if(selectedAt.begin(), selectedAt.end(), [&](int i) { return i >= cap; });
    QCOMPARE(payload.instruments.size(), cap + pastTheCap);
    QCOMPARE(payload.snapshots.size(), cap + pastTheCap);
    QSet<QString> listed;
    QSet<QString> quoted;
    for (const Instrument& instrument : payload.instruments)
        listed.insert(instrument.id);
    for (const QuoteSnapshot& snapshot : payload.snapshots)
        quoted.insert(snapshot.instrument.id);
    // Every selected id, wherever it sat, must appear among both the instruments and the
    // snapshots.
    for (const int i : selectedAt) {
        QVERIFY(listed.contains(u"i%1"_s.arg(i)));
        QVERIFY(quoted.contains(u"i%1"_s.arg(i)));
    }
}

void TestWireFormat::entryAndQuoteDisagree()
{
    // Gives the quote a name different from the catalogue entry's "Na".
    QByteArray renamed = quote("a", R"(,"price":1)");
    renamed.replace(R"("name":"Na")", R"("name":"Quote name")");
    const BootstrapAnswer payload = WireFormat::decodeBootstrap(body(entry("a"), renamed), conversionTime);
    // Each keeps its own name: the catalogue entry is not overwritten from the quote, nor the
    // quote from the entry.
    QCOMPARE(payload.instruments[0].name, u"Na"_s);
    QCOMPARE(payload.snapshots[0].instrument.name, u"Quote name"_s);
}

void TestWireFormat::fetchedAt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");

    const QDateTime noon(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    QTest::newRow("zulu") << u"2026-06-01T12:00:00Z"_s << noon;
    // Offsets are taken back to UTC; for example, 07:30 at -04:30 is 12:00.
    QTest::newRow("plus two hours is two hours earlier") << u"2026-06-01T14:00:00+02:00"_s << noon;
    QTest::newRow("negative offset") << u"2026-06-01T07:30:00-04:30"_s << noon;
    // Every row below that expects conversionTime is refused text, from fractional seconds and
    // missing zones to leap seconds and a 24-hour offset.
    QTest::newRow("fractional seconds") << u"2026-06-01T12:00:00.5Z"_s << conversionTime;
    QTest::newRow("no zone") << u"2026-06-01T12:00:00"_s << conversionTime;
    QTest::newRow("offset without colon") << u"2026-06-01T12:00:00+0200"_s << conversionTime;
    QTest::newRow("impossible date") << u"2026-02-30T12:00:00Z"_s << conversionTime;
    QTest::newRow("date only") << u"2026-06-01"_s << conversionTime;
    QTest::newRow("garbage") << u"yesterday"_s << conversionTime;
    // A single trailing line break is accepted, but two are not, and neither is a trailing space.
    QTest::newRow("one line break after it") << u"2026-06-01T12:00:00Z\n"_s << noon;
    QTest::newRow("two line breaks after it") << u"2026-06-01T12:00:00Z\n\n"_s << conversionTime;
    QTest::newRow("space after it") << u"2026-06-01T12:00:00Z "_s << conversionTime;
    QTest::newRow("digit of another script") << u"2026-06-01T12:00:0\u0663Z"_s << conversionTime;
    QTest::newRow("lower-case zone") << u"2026-06-01T12:00:00z"_s << conversionTime;
    QTest::newRow("hour 24") << u"2026-06-01T24:00:00Z"_s << conversionTime;
    QTest::newRow("leap second") << u"2026-06-30T23:59:60Z"_s << conversionTime;
    QTest::newRow("offset of 24 hours") << u"2026-06-01T12:00:00+24:00"_s << conversionTime;
    // Per the row name, +15:00 reads as UTC, so 12:00 stays noon.
    QTest::newRow("offset past 14 hours reads as UTC") << u"2026-06-01T12:00:00+15:00"_s << noon;
    // 01:00 on 2 June at +13:00 is 12:00 on 1 June in UTC.
    QTest::newRow("offset across midnight") << u"2026-06-02T01:00:00+13:00"_s << noon;
}

void TestWireFormat::fetchedAt()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    // The quote is an entry with a price and the row's fetchedAt text, compared in UTC so any
    // offset in the result doesn't matter.
    const BootstrapAnswer payload = WireFormat::decodeBootstrap(
        body({}, entry("a", R"(,"price":1,"fetchedAt":")" + text.toUtf8() + "\"")), conversionTime);
    QCOMPARE(payload.snapshots.at(0).fetchedAt.toUTC(), expected);
}

void TestWireFormat::searchBodies_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("count"); // -1: must fail

    // Results keep their order, so "b" must come first.
    QTest::newRow("two results in order") << R"({"results":[)" + entry("b") + "," + entry("a") + "]}" << 2;
    QTest::newRow("empty results") << QByteArray(R"({"results":[]})") << 0;
    QTest::newRow("results missing") << QByteArray(R"({"items":[]})") << -1;
    QTest::newRow("bad entry") << R"({"results":[)" +
                                      entry("a").replace(R"("symbol":"Sa")", R"("symbol":1)") + "]}"
                               << -1;
}

// A count of -1 marks a body that must throw; any other count must decode, and with two results
// the first must be "b".
void TestWireFormat::searchBodies()
{
    QFETCH(QByteArray, json);
    QFETCH(int, count);
    try {
        const QList<Instrument> results = WireFormat::decodeSymbolSearch(json);
        QCOMPARE(results.size(), count);
        if (count == 2)
            QCOMPARE(results[0].id, u"b"_s);
    } catch (const DecodingError&) {
        QCOMPARE(count, -1);
    }
}

void TestWireFormat::decimals_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<int>("expected"); // -1: absent; -2: the answer is refused

    QTest::newRow("absent") << QByteArray() << -1;
    QTest::newRow("null") << QByteArray(R"(,"decimals":null)") << -1;
    // Whole numbers from 0 to 8 are kept as the display decimals.
    QTest::newRow("zero") << QByteArray(R"(,"decimals":0)") << 0;
    QTest::newRow("four") << QByteArray(R"(,"decimals":4)") << 4;
    QTest::newRow("eight") << QByteArray(R"(,"decimals":8)") << 8;
    // A display hint out of bounds is ignored, never the reason to lose the answer.
    QTest::newRow("nine ignored") << QByteArray(R"(,"decimals":9)") << -1;
    QTest::newRow("negative ignored") << QByteArray(R"(,"decimals":-1)") << -1;
    QTest::newRow("fraction ignored") << QByteArray(R"(,"decimals":2.5)") << -1;
    QTest::newRow("huge ignored") << QByteArray(R"(,"decimals":1e300)") << -1;
    // A string is a wrong JSON type, and that refuses the whole answer just as a wrong type for
    // any other key does.
    QTest::newRow("wrong type refused like any key") << QByteArray(R"(,"decimals":"4")") << -2;
}

// The expected value -2 means decoding must throw; otherwise a negative expected value means
// decimals is absent.
void TestWireFormat::decimals()
{
    QFETCH(QByteArray, extra);
    QFETCH(int, expected);
    const QByteArray json = R"({"results":[)" + entry("a", extra) + "]}";
    try {
        const QList<Instrument> results = WireFormat::decodeSymbolSearch(json);
        QCOMPARE_NE(expected, -2);
        QCOMPARE(results.size(), 1);
        QCOMPARE(results[0].decimals, expected < 0 ? std::optional<int>() : std::optional<int>(expected));
    } catch (const DecodingError&) {
        QCOMPARE(expected, -2);
    }
}

void TestWireFormat::errorBodies()
{
    // Only the retryAfterSeconds key is read; a differently named key gives no value.
    QCOMPARE(WireFormat::decodeRetryAfterSeconds(R"({"retryAfterSeconds":90})"), std::optional<double>(90));
    QVERIFY(!WireFormat::decodeRetryAfterSeconds(R"({"retryAfter":90})"));
    QCOMPARE(WireFormat::decodeAccessDeniedMessage(R"({"message":"Token revoked."})"),
             std::optional<QString>(u"Token revoked."_s));
    QVERIFY(!WireFormat::decodeAccessDeniedMessage(R"({"error":"x"})"));
    // A null message still yields an error, with no message, and an empty message is kept as empty
    // text.
    const auto withNull = WireFormat::decodeSymbolSearchError(R"({"message":null})");
    QVERIFY(withNull && !withNull->message);
    const auto empty = WireFormat::decodeSymbolSearchError(R"({"message":""})");
    QVERIFY(empty && empty->message == u""_s);
    // A body that isn't JSON yields no error object rather than throwing.
    QVERIFY(!WireFormat::decodeSymbolSearchError("<html>"));
}

void TestWireFormat::errorDetails_data()
{
    // What a failure names: the path of the offending value and what was found there.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("detail");
    // Each detail begins at the root, "$", and follows keys and array indices down to the bad
    // value.
    QTest::newRow("missing catalogue key")
        << body(entry("a").replace(R"("symbol":"Sa",)", ""), {}) << u"$.instruments[0].symbol: missing"_s;
    QTest::newRow("second quote's price as text")
        << body({}, quote("a", R"(,"price":1)") + "," + quote("b", R"(,"price":"2")"))
        << u"$.quotes[1].price: expected a number, found a string"_s;
    QTest::newRow("quote element not an object") << body({}, quote("a", R"(,"price":1)") + ",[]")
                                                 << u"$.quotes[1]: expected an object, found an array"_s;
    QTest::newRow("quote without id")
        << body({}, quote("a", {}).replace(R"("id":"a",)", "")) << u"$.quotes[0].id: missing"_s;
    QTest::newRow("selected id not a string")
        << body({}, {}, R"(["a",null])") << u"$.selectedInstrumentIds[1]: expected a string, found null"_s;
}

// Every row must throw, and the exact detail text is compared.
void TestWireFormat::errorDetails()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, detail);
    try {
        WireFormat::decodeBootstrap(json, conversionTime);
        QFAIL("decoded a body that must fail");
    } catch (const DecodingError& error) {
        QCOMPARE(error.detail(), detail);
    }
}

void TestWireFormat::decodesTheServiceGoldenAnswers()
{
    // The golden answer keeps the catalogue in its listed order and decodes the escaped quote
    // marks and the en dash in a description.
    const BootstrapAnswer answer = WireFormat::decodeBootstrap(golden("bootstrap.json"), conversionTime);
    QCOMPARE(answer.installID, u"GOLDEN-INSTALL"_s);
    QCOMPARE(answer.refreshSeconds, 300.0);
    QCOMPARE(answer.selectedInstrumentIDs, (QSet<QString>{u"gold"_s, u"btc"_s, u"silver"_s}));
    QStringList ids;
    for (const Instrument& instrument : answer.instruments)
        ids << instrument.id;
    QCOMPARE(ids, (QStringList{u"gold"_s, u"btc"_s, u"silver"_s}));
    QCOMPARE(answer.instruments.at(1).description, u"Bitcoin \"spot\" in US dollars \u2013 24/7"_s);
    QVERIFY(answer.instruments.at(0).enabledByDefault);
    // Silver is quoted without a price, so it is unavailable and only two snapshots remain.
    QCOMPARE(answer.unavailableIDs, QSet<QString>{u"silver"_s});
    QCOMPARE(answer.snapshots.size(), 2);
    const QuoteSnapshot& gold = answer.snapshots.at(0);
    QCOMPARE(gold.price, 2345.5);
    QCOMPARE(gold.previousClose, std::optional<double>(2330.25));
    QCOMPARE(gold.fetchedAt.toUTC(), QDateTime(QDate(2024, 6, 12), QTime(14, 29, 30), Qt::UTC));
    QCOMPARE(gold.sourceName, u"Fixture Metals"_s);
    QCOMPARE(gold.note, std::optional<QString>(u"Delayed by 15 minutes"_s));
    QCOMPARE(answer.snapshots.at(1).previousClose, std::nullopt);

    const QList<Instrument> results = WireFormat::decodeSymbolSearch(golden("search.json"));
    QCOMPARE(results.size(), 2);
    QCOMPARE(results.at(0).id, u"gold"_s);
    QCOMPARE(results.at(1).id, u"silver"_s);

    // The search error fixture must decode to an error that carries its message.
    const auto error = WireFormat::decodeSymbolSearchError(golden("error.json"));
    QVERIFY(error);
    QCOMPARE(error->message, std::optional<QString>(u"Type at least two characters to search."_s));
}

QTEST_GUILESS_MAIN(TestWireFormat)
#include "tst_wireformat.moc"
