/*
 * Checks instrument search two ways. Directly, a small hand-built catalogue is listed in an order
 * that differs from the expected ranking. Over HTTP, a running service harness answers with the
 * bundled catalogue. The ranking rows expect an exact match first, then symbol prefixes, id
 * prefixes and substrings, with ties in catalogue order and the limit dropping the lowest ranks.
 * The HTTP rows cover trimming, the shortest and longest accepted query, and the shape of the
 * first result.
 */
#include "ServiceHarness.h"
#include "feeds/Catalogue.h"

#include <QTest>
#include <QUrl>

using namespace quayline::server;
using namespace quayline::server::testing;

namespace {

Instrument fixture(const char* id, const char* symbol, const char* name)
{
    // Only id, symbol and name differ; the remaining fields get fixed text and false.
    return Instrument{id, symbol, name, "icon", "unit", "category", "description", "provider", false};
}

// Ordered so that catalogue order alone would give the wrong ranking.
Catalogue rankingCatalogue()
{
    // "usd" sits fourth here but must rank first for the query usd, so a search that kept
    // catalogue order fails.
    return Catalogue({
        fixture("usdx", "DXY", "US Dollar Index"),
        fixture("eurusd", "EUR/USD", "Euro / US Dollar"),
        fixture("usdjpy", "USD/JPY", "US Dollar / Yen"),
        fixture("usd", "USD", "Cash"),
        fixture("goldx", "GOLDX", "Gold Miners"),
        fixture("gold", "XAU", "Gold"),
    });
}

} // namespace

class TestSymbolSearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ranksMatches_data();
    void ranksMatches();
    void answersOverHttp_data();
    void answersOverHttp();

private:
    // One harness serves every row of the HTTP test.
    ServiceHarness m_service;
};

void TestSymbolSearch::ranksMatches_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("expected");

    // usd matches exactly, usdjpy's symbol starts with USD, usdx matches only by id prefix (symbol
    // DXY), and eurusd contains usd.
    QTest::newRow("exact symbol, symbol prefix, id prefix, substring")
        << QStringLiteral("usd") << 20
        << QStringList{QStringLiteral("usd"), QStringLiteral("usdjpy"), QStringLiteral("usdx"),
                       QStringLiteral("eurusd")};
    QTest::newRow("case-insensitive") << QStringLiteral("UsD") << 20
                                      << QStringList{QStringLiteral("usd"), QStringLiteral("usdjpy"),
                                                     QStringLiteral("usdx"), QStringLiteral("eurusd")};
    // gold's id matches exactly although its symbol is XAU, and it still outranks goldx, whose
    // symbol starts with GOLD.
    QTest::newRow("exact id before symbol prefix")
        << QStringLiteral("gold") << 20 << QStringList{QStringLiteral("gold"), QStringLiteral("goldx")};
    // "dollar" appears only in names, so all three tie and keep catalogue order.
    QTest::newRow("name substrings keep catalogue order")
        << QStringLiteral("dollar") << 20
        << QStringList{QStringLiteral("usdx"), QStringLiteral("eurusd"), QStringLiteral("usdjpy")};
    QTest::newRow("symbol prefix with punctuation")
        << QStringLiteral("eur/") << 20 << QStringList{QStringLiteral("eurusd")};
    // A limit of 2 keeps the two best ranked of the four matches.
    QTest::newRow("cap keeps the best ranked")
        << QStringLiteral("usd") << 2 << QStringList{QStringLiteral("usd"), QStringLiteral("usdjpy")};
    QTest::newRow("no match") << QStringLiteral("zzz") << 20 << QStringList();
}

void TestSymbolSearch::ranksMatches()
{
    QFETCH(QString, query);
    QFETCH(int, limit);
    QFETCH(QStringList, expected);

    const Catalogue catalogue = rankingCatalogue();
    QStringList ids;
    for (const Instrument* instrument :
         catalogue.search(query.toStdString(), static_cast<std::size_t>(limit))) {
        ids << QString::fromStdString(instrument->id);
    }
    QCOMPARE(ids, expected);
}

void TestSymbolSearch::answersOverHttp_data()
{
    QTest::addColumn<QString>("query"); // sent percent-encoded
    QTest::addColumn<int>("expectedStatus");
    QTest::addColumn<QString>("expectedFirst");

    QTest::newRow("symbol") << QStringLiteral("BTC") << 200 << QStringLiteral("btc");
    // Leading spaces and a trailing tab are trimmed, and xau matches gold's symbol.
    QTest::newRow("trimmed") << QStringLiteral("  xau\t") << 200 << QStringLiteral("gold");
    QTest::newRow("name") << QStringLiteral("nikkei") << 200 << QStringLiteral("n225");
    QTest::newRow("nothing found") << QStringLiteral("qqqq") << 200 << QString();
    QTest::newRow("empty") << QString() << 400 << QString();
    QTest::newRow("one character") << QStringLiteral("b") << 400 << QString();
    QTest::newRow("one character after trimming") << QStringLiteral("  b  ") << 400 << QString();
    // é is two bytes in UTF-8 but one character, and is still refused, so the minimum length
    // counts characters.
    QTest::newRow("one two-byte character") << QStringLiteral("é") << 400 << QString();
    // 65 characters is refused, so longer queries are rejected.
    QTest::newRow("too long") << QString(65, QLatin1Char('a')) << 400 << QString();
}

void TestSymbolSearch::answersOverHttp()
{
    QFETCH(QString, query);
    QFETCH(int, expectedStatus);
    QFETCH(QString, expectedFirst);

    // Percent-encoding keeps spaces, the tab and é intact in the query string.
    const std::string path = "/api/v1/app/symbol-search?q=" + QUrl::toPercentEncoding(query).toStdString();
    const auto result = m_service.client().get(path, m_service.appHeaders("SEARCHER"));
    QVERIFY(result);
    QCOMPARE(result->status, expectedStatus);
    // Error answers are JSON too, carrying a non-empty message.
    QCOMPARE(result->header("Content-Type"), std::string("application/json"));
    const QJsonObject body = jsonObject(result->body);
    if (expectedStatus != 200) {
        QVERIFY(!body.value(QStringLiteral("message")).toString().isEmpty());
        return;
    }
    const QJsonArray results = body.value(QStringLiteral("results")).toArray();
    // At most 20 results come back whatever the query.
    QVERIFY(results.size() <= 20);
    if (expectedFirst.isEmpty()) {
        QVERIFY(results.isEmpty());
        return;
    }
    QVERIFY(!results.isEmpty());
    const QJsonObject first = results.first().toObject();
    QCOMPARE(first.value(QStringLiteral("id")).toString(), expectedFirst);
    QVERIFY(first.value(QStringLiteral("enabledByDefault")).isBool());
    // Nine keys, and the price's decimals for the currency pairs and indices.
    const bool hasDecimals = first.contains(QStringLiteral("decimals"));
    QCOMPARE(first.size(), hasDecimals ? 10 : 9);
    if (hasDecimals) {
        const int decimals = first.value(QStringLiteral("decimals")).toInt(-1);
        // toInt(-1) makes a missing or non-integer value fail the range check of 0 to 8.
        QVERIFY(decimals >= 0 && decimals <= 8);
    }
}

QTEST_GUILESS_MAIN(TestSymbolSearch)
#include "tst_symbolsearch.moc"
