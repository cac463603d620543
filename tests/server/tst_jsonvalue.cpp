/*
 * Checks JsonValue, a JSON value type that writes itself with serialize and is read with parse.
 * String and number writing is compared byte for byte and against Qt's strict reader. Parsing is
 * checked against a set of accepted and refused inputs and against Qt's reading of the same text.
 * Round trips must settle on one text after a single pass, and one test builds an answer-like
 * object with set and reads fields back through find and the typed accessors.
 */
#include "JsonValue.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

using namespace quayline::service;

// As in the other JSON tests, each _data slot supplies the rows for the slot of the same name.
class TestJsonValue : public QObject {
    Q_OBJECT

private slots:
    void writesStrings_data();
    void writesStrings();
    void writesNumbers_data();
    void writesNumbers();
    void parses_data();
    void parses();
    void roundTripsAnswerShapedDocument();
    void readsBackWhatItWrites_data();
    void readsBackWhatItWrites();
};

void TestJsonValue::writesStrings_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain") << QByteArray("Gold") << QByteArray(R"("Gold")");
    QTest::newRow("quote and backslash") << QByteArray(R"(a"b\c)") << QByteArray(R"("a\"b\\c")");
    QTest::newRow("newline and tab") << QByteArray("a\nb\tc") << QByteArray(R"("a\nb\tc")");
    QTest::newRow("other control characters") << QByteArray("\x01\x1f", 2) << QByteArray(R"("\u0001\u001f")");
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << QByteArray(R"("a\u0000b")");
    QTest::newRow("UTF-8 kept") << QByteArray("S&P \xe2\x82\xac") << QByteArray("\"S&P \xe2\x82\xac\"");
    // The literal is split so that b is not swallowed by the \xff hex escape; the bad byte becomes
    // one three-byte replacement sequence.
    QTest::newRow("invalid UTF-8 replaced") << QByteArray("a\xff"
                                                          "b")
                                            << QByteArray("\"a\xef\xbf\xbd"
                                                          "b\"");
    // Each byte of a truncated sequence gets its own replacement, so these two bytes give two
    // sequences.
    QTest::newRow("truncated sequence replaced")
        << QByteArray("\xe2\x82") << QByteArray("\"\xef\xbf\xbd\xef\xbf\xbd\"");
    QTest::newRow("overlong encoding replaced")
        << QByteArray("\xc0\xaf") << QByteArray("\"\xef\xbf\xbd\xef\xbf\xbd\"");
}

void TestJsonValue::writesStrings()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);

    // The string goes through JsonValue's string constructor and is written with serialize.
    const std::string written = JsonValue(text.toStdString()).serialize();
    QCOMPARE(QByteArray::fromStdString(written), expected);
    // Whatever goes in, a strict parser reads the output back.
    QJsonParseError error{};
    // Brackets turn the written string into a complete document for Qt's reader.
    QJsonDocument::fromJson("[" + QByteArray::fromStdString(written) + "]", &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
}

void TestJsonValue::writesNumbers_data()
{
    QTest::addColumn<double>("number");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("price") << 2345.67 << QByteArray("2345.67");
    QTest::newRow("small fraction") << 0.0001 << QByteArray("0.0001");
    QTest::newRow("negative") << -5.5 << QByteArray("-5.5");
    // Negative zero keeps its sign and a .0, so it reads back as a double.
    QTest::newRow("negative zero") << -0.0 << QByteArray("-0.0");
    // NaN and infinity have no JSON form and are written as null.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << QByteArray("null");
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << QByteArray("null");
}

void TestJsonValue::writesNumbers()
{
    QFETCH(double, number);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(JsonValue(number).serialize()), expected);
    // Run on every row: the int64 maximum is written exactly, with no rounding through a double.
    QCOMPARE(JsonValue(std::numeric_limits<std::int64_t>::max()).serialize(),
             std::string("9223372036854775807"));
}

void TestJsonValue::parses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("object") << QByteArray(R"( {"a": [1, 2.5, -3e2, true, false, null, "x"]} )") << true;
    QTest::newRow("escapes") << QByteArray(R"(["\u00e9\ud83d\ude00\/\b\f\n\r\t"])") << true;
    QTest::newRow("empty containers") << QByteArray(R"({"a": {}, "b": []})") << true;
    // 64 nested arrays pass, while 200 are refused in the next row.
    QTest::newRow("nesting at the limit") << QByteArray(64, '[') + QByteArray(64, ']') << true;
    QTest::newRow("nesting past the limit") << QByteArray(200, '[') + QByteArray(200, ']') << false;
    QTest::newRow("trailing comma") << QByteArray(R"([1,])") << false;
    QTest::newRow("leading zero") << QByteArray("[01]") << false;
    QTest::newRow("bare fraction") << QByteArray("[.5]") << false;
    QTest::newRow("number out of range") << QByteArray("[1e999]") << false;
    QTest::newRow("unterminated string") << QByteArray(R"(["abc)") << false;
    QTest::newRow("raw control character") << QByteArray("[\"a\x01\"]") << false;
    // A high surrogate without its low half names no character and is refused.
    QTest::newRow("lone surrogate") << QByteArray(R"(["\ud800"])") << false;
    QTest::newRow("invalid UTF-8") << QByteArray("[\"\xff\"]") << false;
    QTest::newRow("single quotes") << QByteArray("['a']") << false;
    QTest::newRow("text after the value") << QByteArray("{} {}") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestJsonValue::parses()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);

    std::string error;
    const auto value = JsonValue::parse(text.toStdString(), &error);
    QCOMPARE(value.has_value(), valid);
    // The error text is set exactly when parsing fails.
    QCOMPARE(error.empty(), valid);
    if (valid) {
        // Agrees with Qt's reader on what the document holds.
        const QJsonDocument reference =
            QJsonDocument::fromJson(QByteArray::fromStdString(value->serialize()));
        QCOMPARE(reference, QJsonDocument::fromJson(text));
    }
}

void TestJsonValue::roundTripsAnswerShapedDocument()
{
    JsonValue quote{JsonValue::Object{}};
    // set returns the object, so calls chain; nullptr stores a JSON null.
    quote.set("id", "gold").set("price", 2345.67).set("previousClose", nullptr).set("enabledByDefault", true);
    JsonValue document{JsonValue::Object{}};
    // 9007199254740993 lies past 2^53, so toInteger must return it exactly after the round trip.
    document.set("nextClientRefreshSeconds", 300).set("latestBuild", std::int64_t{9007199254740993});
    document.set("quotes", JsonValue::Array{quote});

    const auto parsed = JsonValue::parse(document.serialize());
    QVERIFY(parsed);
    // The text is equal before and after parsing, so key order and number forms survive.
    QCOMPARE(parsed->serialize(), document.serialize());
    QCOMPARE(parsed->find("latestBuild")->toInteger(), std::optional<std::int64_t>(9007199254740993));
    const JsonValue& first = parsed->find("quotes")->toArray().at(0);
    QCOMPARE(first.find("price")->toDouble(), 2345.67);
    // A stored null is found and reports isNull, while a missing key gives an empty result from
    // find.
    QVERIFY(first.find("previousClose")->isNull());
    QVERIFY(!first.find("missing"));
}

void TestJsonValue::readsBackWhatItWrites_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("negative zero with an exponent") << QByteArray("-0e-60") << QByteArray("-0.0");
    QTest::newRow("negative zero fraction") << QByteArray("[-0.0]") << QByteArray("[-0.0]");
    QTest::newRow("negative integer zero") << QByteArray("-0") << QByteArray("0");
    // 12.000 comes back as 12, an integer form, while negative zero above keeps .0 so its sign
    // survives.
    QTest::newRow("whole fraction") << QByteArray("12.000") << QByteArray("12");
    QTest::newRow("large exponent") << QByteArray("-1.5E300") << QByteArray("-1.5e+300");
}

// What the service writes and a client echoes back must not change on the next round.
void TestJsonValue::readsBackWhatItWrites()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, written);

    const auto value = JsonValue::parse(text.toStdString());
    QVERIFY(value);
    QCOMPARE(QByteArray::fromStdString(value->serialize()), written);
    // Parsing the written text again and writing it must give the same bytes.
    const auto reread = JsonValue::parse(value->serialize());
    QVERIFY(reread);
    QCOMPARE(QByteArray::fromStdString(reread->serialize()), written);
}

QTEST_GUILESS_MAIN(TestJsonValue)
#include "tst_jsonvalue.moc"
