/*
 * Checks a seeded simulated price feed against the bundled catalogue. Equal seeds must give equal
 * quotes, and prices must change within a minute. Each weekday must open at the previous close,
 * gold must hold still over the weekend while bitcoin keeps moving, and levels must stay in
 * plausible bands over a year. The last test asks one feed for repeated and out-of-order moments
 * and expects each answer to equal a fresh feed's, so a quote depends only on seed, instrument and
 * time, never on earlier requests.
 */
#include "feeds/Catalogue.h"
#include "feeds/SimulatedFeed.h"

#include <QTest>

#include <cmath>

using namespace quayline::server;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// 2024-06-10 is a Monday.
WallTime at(int day, hours hour, minutes minute = 0min, seconds second = 0s)
{
    // Day and offsets are summed onto sys_days in UTC, so an offset past 24h would roll into the
    // next day rather than fail.
    return WallTime{sys_days{year{2024} / 6 / day} + hour + minute + second};
}

// Turns a missing price into NaN so callers can compare plain doubles without dereferencing an
// empty optional.
double priceOf(const SimulatedFeed& feed, const std::string& id, WallTime time)
{
    const FeedQuote quote = feed.quote(id, time);
    return quote.price.value_or(std::nan(""));
}

} // namespace

class TestSimulatedFeed : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void deterministicForSeed();
    void pricesMoveBetweenRequests();
    void previousCloseIsTheDaysStart_data();
    void previousCloseIsTheDaysStart();
    void weekendHoldsFridaysCloseExceptCrypto();
    void levelsAreRealistic_data();
    void levelsAreRealistic();
    void everyCatalogueInstrumentIsPriced();
    void unavailableInstrumentsHaveNoPrice();
    void repeatedSecondsAnswerWhatAFreshFeedWould();

private:
    // Constructed once per test object and reused by every test that loops over all instruments.
    const Catalogue m_catalogue = Catalogue::bundled();
};

void TestSimulatedFeed::deterministicForSeed()
{
    // Two feeds of seed 7 must agree on price and previous close for each instrument. Seed 8 must
    // differ on more than 25 instruments, which needs a catalogue of more than 25.
    const SimulatedFeed first(7);
    const SimulatedFeed again(7);
    const SimulatedFeed other(8);
    int differing = 0;
    for (const Instrument& instrument : m_catalogue.instruments()) {
        // One fixed afternoon second, with a nonzero minute and second, so the check does not land
        // on a round boundary.
        const WallTime time = at(12, 14h, 3min, 9s);
        QCOMPARE(priceOf(first, instrument.id, time), priceOf(again, instrument.id, time));
        QCOMPARE(first.quote(instrument.id, time).previousClose,
                 again.quote(instrument.id, time).previousClose);
        differing += priceOf(first, instrument.id, time) != priceOf(other, instrument.id, time) ? 1 : 0;
    }
    QVERIFY2(differing > 25, "another seed gives other prices");
}

void TestSimulatedFeed::pricesMoveBetweenRequests()
{
    const SimulatedFeed feed(1);
    int moved = 0;
    int total = 0;
    for (const Instrument& instrument : m_catalogue.instruments()) {
        ++total;
        // Two samples a minute apart on the same day; up to three instruments may land on an
        // identical rounded price and still pass.
        moved += priceOf(feed, instrument.id, at(12, 10h)) != priceOf(feed, instrument.id, at(12, 10h, 1min))
                     ? 1
                     : 0;
    }
    // Within a minute nearly everything moves; a rare instrument may round to the same price.
    QVERIFY2(moved >= total - 3, qPrintable(QStringLiteral("%1 of %2 moved").arg(moved).arg(total)));
}

void TestSimulatedFeed::previousCloseIsTheDaysStart_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("metal") << QStringLiteral("gold");
    QTest::newRow("currency") << QStringLiteral("eurusd");
    QTest::newRow("crypto") << QStringLiteral("btc");
}

void TestSimulatedFeed::previousCloseIsTheDaysStart()
{
    QFETCH(QString, id);
    const std::string instrument = id.toStdString();
    const SimulatedFeed feed(3);

    // Wednesday: the previous close holds all day and is where the day's price starts.
    const auto previousClose = feed.quote(instrument, at(12, 0h)).previousClose;
    // A weekday quote must carry a previous close, otherwise the comparisons below would
    // dereference nothing.
    QVERIFY(previousClose);
    QCOMPARE(feed.quote(instrument, at(12, 9h, 30min)).previousClose, previousClose);
    QCOMPARE(feed.quote(instrument, at(12, 23h, 59min, 59s)).previousClose, previousClose);
    // At midnight the day's price path has not moved yet, so it equals the close it starts from.
    QCOMPARE(priceOf(feed, instrument, at(12, 0h)), *previousClose);

    // Wednesday's close is Thursday's previous close.
    QCOMPARE(*feed.quote(instrument, at(13, 6h)).previousClose, priceOf(feed, instrument, at(13, 0h)));
    // Consecutive closes must differ, which rules out a previous close that never changes.
    QVERIFY(*feed.quote(instrument, at(13, 6h)).previousClose != *previousClose);
}

void TestSimulatedFeed::weekendHoldsFridaysCloseExceptCrypto()
{
    const SimulatedFeed feed(5);
    // June 15 and 16, 2024 are Saturday and Sunday.
    const double saturday = priceOf(feed, "gold", at(15, 10h));
    // From Saturday morning to Sunday evening gold's price stays exactly the same.
    QCOMPARE(priceOf(feed, "gold", at(16, 20h)), saturday);
    QCOMPARE(*feed.quote("gold", at(17, 0h)).previousClose, saturday); // Monday starts from Friday's close
    // Saturday reports the same previous close as Friday, so the weekend does not count as a new
    // trading day for gold.
    QCOMPARE(*feed.quote("gold", at(15, 10h)).previousClose, *feed.quote("gold", at(14, 10h)).previousClose);
    // Bitcoin trades through the weekend, so the same two moments must give different prices.
    QVERIFY(priceOf(feed, "btc", at(15, 10h)) != priceOf(feed, "btc", at(16, 20h)));
}

void TestSimulatedFeed::levelsAreRealistic_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");

    // Bounds are inclusive; each row must hold for every sample of seed 11 across the year.
    QTest::newRow("gold") << QStringLiteral("gold") << 1800.0 << 3000.0;
    QTest::newRow("brent") << QStringLiteral("brent") << 60.0 << 110.0;
    QTest::newRow("S&P 500") << QStringLiteral("spx") << 4200.0 << 6500.0;
    QTest::newRow("EUR/USD") << QStringLiteral("eurusd") << 0.95 << 1.25;
    QTest::newRow("USD/JPY") << QStringLiteral("usdjpy") << 120.0 << 190.0;
    QTest::newRow("bitcoin") << QStringLiteral("btc") << 40000.0 << 110000.0;
}

void TestSimulatedFeed::levelsAreRealistic()
{
    QFETCH(QString, id);
    QFETCH(double, low);
    QFETCH(double, high);

    // Sampled over a year: prices wander but stay at the instrument's level.
    const SimulatedFeed feed(11);
    // Days 0, 3, …, 363 give 122 samples, each at 15:00 UTC.
    for (int day = 0; day < 365; day += 3) {
        const WallTime time{sys_days{year{2024} / 1 / 1} + days{day} + 15h};
        const double price = priceOf(feed, id.toStdString(), time);
        QVERIFY2(price >= low && price <= high,
                 qPrintable(QStringLiteral("%1 on day %2").arg(price).arg(day)));
    }
}

void TestSimulatedFeed::everyCatalogueInstrumentIsPriced()
{
    const SimulatedFeed feed(1);
    for (const Instrument& instrument : m_catalogue.instruments()) {
        const FeedQuote quote = feed.quote(instrument.id, at(12, 12h));
        // The price must be present, positive and finite; the instrument id names the failing row.
        QVERIFY2(quote.price && *quote.price > 0 && std::isfinite(*quote.price), instrument.id.c_str());
        // Within 25% of the previous close: with a close of 100, a price must lie strictly between
        // 75 and 125.
        QVERIFY2(quote.previousClose && std::abs(*quote.price / *quote.previousClose - 1.0) < 0.25,
                 instrument.id.c_str());
        // fetchedAt echoes the requested time, not the real clock.
        QCOMPARE(quote.fetchedAt, at(12, 12h));
    }
}

void TestSimulatedFeed::unavailableInstrumentsHaveNoPrice()
{
    // The second argument lists ids the feed treats as unavailable.
    const SimulatedFeed feed(1, {"silver"});
    QVERIFY(!feed.quote("silver", at(12, 12h)).price);
    // An unavailable instrument still reports a previous close, only its current price is missing.
    QVERIFY(feed.quote("silver", at(12, 12h)).previousClose);
    QVERIFY(feed.quote("gold", at(12, 12h)).price);
    // An unknown id yields an empty price rather than an exception.
    QVERIFY(!feed.quote("no-such-instrument", at(12, 12h)).price);
}

void TestSimulatedFeed::repeatedSecondsAnswerWhatAFreshFeedWould()
{
    // One feed asked again and again, also for a second it has moved past (requests racing, the clock
    // stepping back), answers each moment as a feed that never saw another would.
    const SimulatedFeed feed(4, {"silver"});
    // The moments repeat a second, step forward by one and fifteen seconds, then jump to the next
    // day and to a Saturday. Finally they go back to the first moment.
    const std::vector<WallTime> moments = {at(12, 10h),
                                           at(12, 10h),
                                           at(12, 10h, 0min, 1s),
                                           at(12, 10h),
                                           at(12, 10h, 0min, 15s),
                                           at(13, 10h, 0min, 1s),
                                           at(15, 10h, 0min, 1s),
                                           at(12, 10h)};
    for (const WallTime moment : moments) {
        // A new feed per moment, with the same seed and unavailable list, is the reference that
        // has never seen another request.
        const SimulatedFeed fresh(4, {"silver"});
        for (const std::string id : {"gold", "silver", "btc", "eurusd", "no-such-instrument"}) {
            // Whole quotes are compared for five ids, covering a crypto pair, a currency, an
            // unavailable id and an unknown one.
            QVERIFY2(feed.quote(id, moment) == fresh.quote(id, moment), id.c_str());
        }
    }
}

QTEST_GUILESS_MAIN(TestSimulatedFeed)
#include "tst_simulatedfeed.moc"
