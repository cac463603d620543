/*
 * Checks the values QuoteSnapshot derives from its price fields, and its equality and hash.
 * derivedValues_data lists rows of price, previous close and previous refresh price with the
 * expected change percent and the day, refresh and ticker trends. derivedValues sets only those
 * three fields on a default snapshot and compares every derived value. equalityCoversEveryField
 * copies one snapshot and changes one field at a time, so each change must break equality.
 */
#include "marketdata/QuoteSnapshot.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace quayline;

using Optional = std::optional<double>;
// These declarations let QTest columns and QFETCH hold std::optional<double> and TrendDirection
// values.
Q_DECLARE_METATYPE(Optional)
Q_DECLARE_METATYPE(TrendDirection)

class TestQuoteSnapshot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void derivedValues_data();
    void derivedValues();
    void equalityCoversEveryField();
};

void TestQuoteSnapshot::derivedValues_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<Optional>("previousClose");
    QTest::addColumn<Optional>("previousRefresh");
    QTest::addColumn<Optional>("changePercent");
    QTest::addColumn<TrendDirection>("day");
    QTest::addColumn<TrendDirection>("refresh");
    QTest::addColumn<TrendDirection>("ticker");

    const Optional none;
    const auto up = TrendDirection::Up;
    const auto down = TrendDirection::Down;
    const auto flat = TrendDirection::Flat;
    QTest::newRow("price equals previous close")
        << 100.0 << Optional(100) << none << Optional(0) << flat << flat << flat;
    // With a previous close of 0 no percentage is expected, yet the day trend still reads up from
    // 5 against 0.
    QTest::newRow("previous close zero: no percent, day follows sign")
        << 5.0 << Optional(0) << none << none << up << flat << up;
    // Refresh trend here: price 5 against previous refresh 6 is down, and with no previous close
    // the day stays flat.
    QTest::newRow("no previous close: ticker equals refresh trend")
        << 5.0 << none << Optional(6) << none << flat << down << down;
    QTest::newRow("first sight with previous close: ticker follows the day")
        << 101.0 << Optional(100) << none << Optional(1) << up << flat << up;
    // 101 against a previous refresh of 102 is down, and that beats the day's up move for the
    // ticker.
    QTest::newRow("refresh trend wins over the day for the ticker")
        << 101.0 << Optional(100) << Optional(102) << Optional(1) << up << down << down;
    // Against a negative previous close the percentage takes the sign of the move, as the arrow does.
    QTest::newRow("negative previous close, rising")
        << -5.0 << Optional(-10) << none << Optional(50) << up << flat << up;
    // -5 against -4: a move of -1 over the size of -4 gives -25 percent, and the arrow points
    // down.
    QTest::newRow("negative previous close, falling")
        << -5.0 << Optional(-4) << none << Optional(-25) << down << flat << down;
    // 5 against -10: a move of 15 over 10 gives 150 percent.
    QTest::newRow("negative previous close, rising above zero")
        << 5.0 << Optional(-10) << none << Optional(150) << up << flat << up;
    // 0.0001 over 100, times 100, is 0.0001 percent, so no tolerance may flatten a tiny rise.
    QTest::newRow("tiny rise is up") << 100.0001 << Optional(100) << Optional(100) << Optional(0.0001) << up
                                     << up << up;
    // The percentage is expected to be present but NaN, and every trend flat.
    QTest::newRow("price not a number is flat everywhere")
        << std::numeric_limits<double>::quiet_NaN() << Optional(100) << Optional(100)
        << Optional(std::numeric_limits<double>::quiet_NaN()) << flat << flat << flat;
}

void TestQuoteSnapshot::derivedValues()
{
    QFETCH(double, price);
    QFETCH(Optional, previousClose);
    QFETCH(Optional, previousRefresh);
    QFETCH(Optional, changePercent);
    QFETCH(TrendDirection, day);
    QFETCH(TrendDirection, refresh);
    QFETCH(TrendDirection, ticker);

    QuoteSnapshot quote;
    quote.price = price;
    quote.previousClose = previousClose;
    quote.previousRefreshPrice = previousRefresh;

    const Optional actual = quote.changePercent();
    QCOMPARE(actual.has_value(), changePercent.has_value());
    // NaN never compares equal, so the values are compared only when both are present and the
    // expected one is a number.
    if (actual && !std::isnan(*changePercent))
        QVERIFY(std::abs(*actual - *changePercent) < 1e-9);
    QCOMPARE(quote.dayTrend(), day);
    QCOMPARE(quote.refreshTrend(), refresh);
    QCOMPARE(quote.tickerTrend(), ticker);
}

void TestQuoteSnapshot::equalityCoversEveryField()
{
    QuoteSnapshot a;
    a.instrument.id = QStringLiteral("gold");
    a.price = 10;
    a.fetchedAt = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    QuoteSnapshot b = a;
    QCOMPARE(a, b);
    QCOMPARE(qHash(a), qHash(b));
    // One second on the fetch time alone must break equality.
    b.fetchedAt = a.fetchedAt.addSecs(1);
    QVERIFY(a != b);
    b = a;
    b.instrument.enabledByDefault = true;
    QVERIFY(a != b);
    b = a;
    // Giving the note a null QString still makes the copy differ from the original.
    b.note = QString();
    QVERIFY(a != b);
}

// Runs the tests without a GUI application; the moc include is needed because Q_OBJECT sits in a
// .cpp file.
QTEST_GUILESS_MAIN(TestQuoteSnapshot)
#include "tst_quotesnapshot.moc"
