/*
 * Checks the server's JSON text layer and the answer writer built on it. String and number writing
 * is compared byte for byte with the expected text and then handed to Qt's strict reader. Parsing
 * is checked for which inputs it accepts and refuses, and accepted input must match Qt's reading
 * of the same content. A parse-write-parse-write round trip must give the same text twice, and
 * exact 64-bit integers are read without passing through a double. The bootstrap and search
 * answers, stitched from per-catalogue text, must equal what one whole document would write.
 */
#include "api/AnswerWriter.h"
#include "base/Json.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

using namespace quayline::server;
using namespace std::chrono_literals;

// Each slot ending in _data fills the rows that QTest feeds, one by one, to the slot of the same
// name without the suffix.
class TestJson : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writesStrings_data();
    void writesStrings();
    void writesNumbers_data();
    void writesNumbers();
    void parses_data();
    void parses();
    void readsBackWhatItWrites_data();
    void readsBackWhatItWrites();
    void exactIntegers_data();
    void exactIntegers();
    void bootstrapAnswerKeepsItsShape();
};

void TestJson::writesStrings_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain") << QByteArray("Gold") << QByteArray(R"("Gold")");
    QTest::newRow("quote and backslash") << QByteArray(R"(a"b\c)") << QByteArray(R"("a\"b\\c")");
    QTest::newRow("newline and tab") << QByteArray("a\nb\tc") << QByteArray(R"("a\nb\tc")");
    QTest::newRow("other control characters") << QByteArray("\x01\x1f", 2) << QByteArray(R"("\u0001\u001f")");
    // The length 3 is needed because the literal holds a NUL, which would otherwise end the array
    // after the a.
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << QByteArray(R"("a\u0000b")");
    QTest::newRow("UTF-8 kept") << QByteArray("S&P \xe2\x82\xac") << QByteArray("\"S&P \xe2\x82\xac\"");
    // The literal is split so that b is not read as part of the \xff hex escape; a byte that
    // cannot start a UTF-8 sequence becomes one three-byte replacement sequence, and its
    // neighbours pass through.
    QTest::newRow("invalid UTF-8 replaced") << QByteArray("a\xff"
                                                          "b")
                                            << QByteArray("\"a\xef\xbf\xbd"
                                                          "b\"");
    // A lead byte with one continuation byte and the third missing collapses into a single
    // replacement sequence.
    QTest::newRow("truncated sequence replaced") << QByteArray("\xe2\x82") << QByteArray("\"\xef\xbf\xbd\"");
    // Each byte of an overlong two-byte form gets its own replacement, so two bytes give two
    // sequences.
    QTest::newRow("overlong encoding replaced")
        << QByteArray("\xc0\xaf") << QByteArray("\"\xef\xbf\xbd\xef\xbf\xbd\"");
}

void TestJson::writesStrings()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);

    const std::string written = JsonText::write(text.toStdString());
    QCOMPARE(QByteArray::fromStdString(written), expected);
    // Whatever goes in, a strict parser reads the output back.
    QJsonParseError error{};
    // Brackets make the written string a complete document for Qt's reader, which takes only
    // arrays or objects at the top.
    QJsonDocument::fromJson("[" + QByteArray::fromStdString(written) + "]", &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
}

void TestJson::writesNumbers_data()
{
    QTest::addColumn<double>("number");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("price") << 2345.67 << QByteArray("2345.67");
    QTest::newRow("small fraction") << 0.0001 << QByteArray("0.0001");
    QTest::newRow("negative") << -5.5 << QByteArray("-5.5");
    // Negative zero keeps both its sign and a fractional part, so it reads back as a double.
    QTest::newRow("negative zero") << -0.0 << QByteArray("-0.0");
    // NaN and infinity have no JSON form, so both are written as null.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << QByteArray("null");
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << QByteArray("null");
}

void TestJson::writesNumbers()
{
    QFETCH(double, number);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(JsonText::write(number)), expected);
    // Run on every row: the int64 maximum is written in full, without the rounding a double would
    // bring.
    QCOMPARE(JsonText::write(std::numeric_limits<std::int64_t>::max()), std::string("9223372036854775807"));
}

void TestJson::parses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("object") << QByteArray(R"( {"a": [1, 2.5, -3e2, true, false, null, "x"]} )") << true;
    QTest::newRow("escapes") << QByteArray(R"(["\u00e9\ud83d\ude00\/\b\f\n\r\t"])") << true;
    QTest::newRow("empty containers") << QByteArray(R"({"a": {}, "b": []})") << true;
    // 64 levels of arrays are accepted and the 65 in the next row are refused, which puts the
    // limit at exactly 64.
    QTest::newRow("nesting at the limit") << QByteArray(64, '[') + QByteArray(64, ']') << true;
    QTest::newRow("nesting past the limit") << QByteArray(65, '[') + QByteArray(65, ']') << false;
    // Each { is replaced by {"a": and a single 1 sits innermost, giving 200 nested objects; object
    // nesting is refused as well.
    QTest::newRow("deep objects") << QByteArray(200, '{').replace("{", R"({"a":)") + "1" +
                                         QByteArray(200, '}')
                                  << false;
    // The brackets add two bytes to kMaxBytes spaces, so a document of kMaxBytes + 2 bytes is
    // refused even though it is otherwise valid.
    QTest::newRow("over the size limit") << "[" + QByteArray(JsonText::kMaxBytes, ' ') + "]" << false;
    QTest::newRow("trailing comma") << QByteArray(R"([1,])") << false;
    QTest::newRow("leading zero") << QByteArray("[01]") << false;
    QTest::newRow("bare fraction") << QByteArray("[.5]") << false;
    // 1e999 is beyond the range of a double and is refused rather than kept as infinity.
    QTest::newRow("number out of range") << QByteArray("[1e999]") << false;
    QTest::newRow("unterminated string") << QByteArray(R"(["abc)") << false;
    QTest::newRow("raw control character") << QByteArray("[\"a\x01\"]") << false;
    QTest::newRow("lone surrogate") << QByteArray(R"(["\ud800"])") << false;
    QTest::newRow("invalid UTF-8") << QByteArray("[\"\xff\"]") << false;
    QTest::newRow("single quotes") << QByteArray("['a']") << false;
    QTest::newRow("text after the value") << QByteArray("{} {}") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestJson::parses()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);

    std::string error;
    const auto value = JsonText::parse(text.toStdString(), &error);
    QCOMPARE(value.has_value(), valid);
    // The error text is filled exactly when parsing fails and stays empty on success.
    QCOMPARE(error.empty(), valid);
    if (valid) {
        // Agrees with Qt's reader on what the document holds.
        const QJsonDocument reference =
            QJsonDocument::fromJson(QByteArray::fromStdString(JsonText::write(*value)));
        QCOMPARE(reference, QJsonDocument::fromJson(text));
    }
}

void TestJson::readsBackWhatItWrites_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("written");

    // The exponent makes the number a double, so -0e-60 is negative zero and keeps its sign; the
    // plain -0 below is an integer and loses it.
    QTest::newRow("negative zero with an exponent") << QByteArray("-0e-60") << QByteArray("-0.0");
    QTest::newRow("negative zero fraction") << QByteArray("[-0.0]") << QByteArray("[-0.0]");
    QTest::newRow("negative integer zero") << QByteArray("-0") << QByteArray("0");
    // A whole fraction still writes with .0, so it stays a double on the next read.
    QTest::newRow("whole fraction stays a fraction") << QByteArray("12.000") << QByteArray("12.0");
    QTest::newRow("large exponent") << QByteArray("-1.5E300") << QByteArray("-1.5e+300");
    // 9007199254740993 is 2^53 + 1, which no double can hold; it survives only because integers
    // are kept as integers.
    QTest::newRow("integer past 53 bits")
        << QByteArray(R"({"b":9007199254740993})") << QByteArray(R"({"b":9007199254740993})");
    // A repeated key keeps its first position, before a, but takes the last value, 3.
    QTest::newRow("member order kept, last repeat wins")
        << QByteArray(R"({"z":1,"a":2,"z":3})") << QByteArray(R"({"z":3,"a":2})");
}

// What the service writes and a client echoes back must not change on the next round.
void TestJson::readsBackWhatItWrites()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, written);

    const auto value = JsonText::parse(text.toStdString());
    QVERIFY(value);
    QCOMPARE(QByteArray::fromStdString(JsonText::write(*value)), written);
    // Parsing the written text again and writing it must give the same bytes, so the form is fixed
    // after one round.
    const auto reread = JsonText::parse(JsonText::write(*value));
    QVERIFY(reread);
    QCOMPARE(QByteArray::fromStdString(JsonText::write(*reread)), written);
}

void TestJson::exactIntegers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("past 53 bits") << QByteArray("9007199254740993") << true << qint64(9007199254740993);
    // The int64 minimum is the lowest value that is still exact.
    QTest::newRow("lowest") << QByteArray("-9223372036854775808") << true
                            << std::numeric_limits<qint64>::min();
    // One above the int64 maximum still parses as a number but has no exact int64 form, so
    // exactInteger gives nothing; whole fractions and strings likewise give nothing.
    QTest::newRow("past the highest") << QByteArray("9223372036854775808") << false << qint64(0);
    QTest::newRow("whole fraction") << QByteArray("12.0") << false << qint64(0);
    QTest::newRow("string") << QByteArray(R"("12")") << false << qint64(0);
}

void TestJson::exactIntegers()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, exact);
    QFETCH(qint64, expected);

    // Every row is valid JSON, so only exactInteger's answer differs between rows.
    const auto value = JsonText::parse(text.toStdString());
    QVERIFY(value);
    const std::optional<std::int64_t> integer = JsonText::exactInteger(*value);
    QCOMPARE(integer.has_value(), exact);
    if (exact) {
        QCOMPARE(*integer, expected);
    }
}

// The answer is put together from text written once per catalogue: the member order, the numbers and
// the escaping must come out as one whole document would write them.
void TestJson::bootstrapAnswerKeepsItsShape()
{
    // The catalogue lists gold before tin, and gold's name holds quotes that must come out
    // escaped.
    const Catalogue catalogue({
        {"gold", "XAU", "Gold \"spot\"", "bar", "USD/oz", "Precious metals", "Spot gold", "Sim", true},
        {"tin", "SN", "Tin", "cube", "USD/t", "Base metals", "Tin per tonne", "Sim", false},
    });
    // CatalogueText holds the per-instrument text that both bootstrap and searchResults splice
    // into their answers.
    const AnswerWriter::CatalogueText text(catalogue);
    const WallTime noon{std::chrono::sys_days{std::chrono::year{2024} / 6 / 12} + 12h};
    // gold has a price, a previous close and a source name; tin has only a note; unknown is paired
    // with an id the catalogue lacks.
    FeedQuote gold{2345.5, 2300.0, noon, "Exchange", std::nullopt};
    FeedQuote tin{std::nullopt, std::nullopt, noon, std::nullopt, "No price today"};
    FeedQuote unknown{1.0, std::nullopt, noon, std::nullopt, std::nullopt};

    // Ids and quotes pair by position: nosuch drops out together with its quote, and the remaining
    // ids keep the request's order, tin before gold, in every array.
    const std::string answer = AnswerWriter::bootstrap(catalogue, text, 300, "INSTALL-1",
                                                       {"tin", "nosuch", "gold"}, {tin, unknown, gold});
    // Each entry stops before its closing brace: the instrument list closes it with }, while each
    // quote continues it with price and time fields.
    const char* const tinEntry = R"({"id":"tin","symbol":"SN","name":"Tin","icon":"cube","unit":"USD/t",)"
                                 R"("category":"Base metals","description":"Tin per tonne","provider":"Sim",)"
                                 R"("enabledByDefault":false)";
    const char* const goldEntry =
        R"({"id":"gold","symbol":"XAU","name":"Gold \"spot\"","icon":"bar","unit":"USD/oz",)"
        R"("category":"Precious metals","description":"Spot gold","provider":"Sim","enabledByDefault":true)";
    // Absent optional fields are left out except price, which is written as null; 2300.0 keeps its
    // .0.
    const std::string expected =
        std::string(R"({"nextClientRefreshSeconds":300,"installId":"INSTALL-1",)") +
        R"("selectedInstrumentIds":["tin","gold"],"instruments":[)" + tinEntry + "}," + goldEntry + "}]," +
        R"("quotes":[)" + tinEntry +
        R"(,"price":null,"fetchedAt":"2024-06-12T12:00:00Z","sourceNote":"No price today"},)" + goldEntry +
        R"(,"price":2345.5,"previousClose":2300.0,"fetchedAt":"2024-06-12T12:00:00Z","sourceName":"Exchange"}]})";
    QCOMPARE(QByteArray::fromStdString(answer), QByteArray::fromStdString(expected));

    // Search results reuse the same entry text, here for the catalogue's second instrument, tin.
    QCOMPARE(AnswerWriter::searchResults(catalogue, text, {&catalogue.instruments()[1]}),
             std::string(R"({"results":[)") + tinEntry + "}]}");
}

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
