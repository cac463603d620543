/*
 * Qt Test cases for holdings: valuing one position against a quote, summing positions into
 * per-unit totals, parsing locale-formatted entries into a PositionBook, reloading saved positions
 * from reopened preferences, and setting aside stored positions that cannot be read. Each
 * data-driven check pairs a _data table with a slot that fetches one row. PositionBook is always
 * built from a freshly opened preferences backend and a callback returning the listed instruments,
 * which entries must refer to. entries() changes the default locale, so cleanup() restores it
 * after each test.
 */
#include "TestSupport.h"
#include "net/AppError.h"
#include "state/PositionBook.h"

#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <limits>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// Builds a quote whose symbol is the upper-cased id; previousClose defaults to empty so rows can
// model an instrument with no prior close.
QuoteSnapshot quoteOf(const QString& id, const QString& unit, double price,
                      std::optional<double> previousClose = std::nullopt)
{
    QuoteSnapshot quote;
    quote.instrument.id = id;
    quote.instrument.symbol = id.toUpper();
    quote.instrument.unit = unit;
    quote.price = price;
    quote.previousClose = previousClose;
    return quote;
}

// Builds the minimal instrument that PositionBook's listing callback returns, so an id counts as
// listed.
Instrument instrumentOf(const QString& id)
{
    Instrument instrument;
    instrument.id = id;
    instrument.symbol = id.toUpper();
    return instrument;
}
} // namespace

class TestPositions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void valueAt_data();
    void valueAt();
    void totalsKeepUnitsApart();
    void entries_data();
    void entries();
    void positionsSurviveARestart();
    void tamperedPositionsAreSetAside_data();
    void tamperedPositionsAreSetAside();
};

// Runs after every test function, so a locale set by one entries() row never reaches later tests
// that parse or format numbers.
void TestPositions::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

// Expected value is quantity × price and day change is quantity × (price − previousClose); for
// example the short row gives −5 × (90 − 100) = 50. A previous close of 0 still counts as a close:
// 3 × (50 − 0) = 150. An absent close gives no change.
void TestPositions::valueAt_data()
{
    QTest::addColumn<double>("quantity");
    QTest::addColumn<double>("price");
    QTest::addColumn<std::optional<double>>("previousClose");
    QTest::addColumn<double>("value");
    QTest::addColumn<std::optional<double>>("dayChange");

    QTest::newRow("long rise") << 10.0 << 101.5 << std::optional<double>(100) << 1015.0
                               << std::optional<double>(15);
    QTest::newRow("long fall") << 2.0 << 99.0 << std::optional<double>(100) << 198.0
                               << std::optional<double>(-2);
    QTest::newRow("short gains when the price falls")
        << -5.0 << 90.0 << std::optional<double>(100) << -450.0 << std::optional<double>(50);
    QTest::newRow("short loses when the price rises")
        << -5.0 << 110.0 << std::optional<double>(100) << -550.0 << std::optional<double>(-50);
    QTest::newRow("no previous close has no day change")
        << 3.0 << 50.0 << std::optional<double>() << 150.0 << std::optional<double>();
    QTest::newRow("previous close zero still has a day change")
        << 3.0 << 50.0 << std::optional<double>(0) << 150.0 << std::optional<double>(150);
    QTest::newRow("zero quantity is worth nothing")
        << 0.0 << 50.0 << std::optional<double>(40) << 0.0 << std::optional<double>(0);
    QTest::newRow("large values stay exact to the double")
        << 1e12 << 65432.1 << std::optional<double>(65000) << 6.54321e16 << std::optional<double>(4.321e14);
    // 1e12 × 1e300 exceeds the largest double, so both products are expected to be +infinity
    // rather than some wrapped finite value.
    QTest::newRow("a product past the double is infinite, not wrapped")
        << 1e12 << 1e300 << std::optional<double>(1) << std::numeric_limits<double>::infinity()
        << std::optional<double>(std::numeric_limits<double>::infinity());
}

// The position carries no average cost, so the row isolates quote-driven valuation. Presence of a
// day change is compared before dereferencing, so an empty expectation never reads an empty
// optional.
void TestPositions::valueAt()
{
    QFETCH(double, quantity);
    QFETCH(double, price);
    QFETCH(std::optional<double>, previousClose);
    QFETCH(double, value);
    QFETCH(std::optional<double>, dayChange);
    const PositionValue result = Positions::valueAt(Position{u"a"_s, quantity, std::nullopt},
                                                    quoteOf(u"a"_s, u"USD"_s, price, previousClose));
    QCOMPARE(result.value, value);
    QCOMPARE(result.dayChange.has_value(), dayChange.has_value());
    if (dayChange)
        QCOMPARE(*result.dayChange, *dayChange);
}

// Expected grouping: btc 0.5 × 60000 = 30000 plus gold 2 × 2000 = 4000 make 34000 dollars, with
// only gold's change 2 × 10 = 20. spx 5000 and n225 −38000 make −33000 points, with changes 50 and
// −1 × (38000 − 38100) = 100. "gone" has no quote and eth has no position, so neither adds a
// total.
void TestPositions::totalsKeepUnitsApart()
{
    const QList<QuoteSnapshot> quotes{
        quoteOf(u"gold"_s, u"USD/oz"_s, 2000, 1990), quoteOf(u"n225"_s, u"points"_s, 38000, 38100),
        quoteOf(u"btc"_s, u"USD"_s, 60000), quoteOf(u"spx"_s, u"points"_s, 5000, 4950),
        quoteOf(u"eth"_s, u"USD"_s, 3000, 3100)};
    const QList<Position> positions{{u"btc"_s, 0.5, 50000.0},
                                    {u"gold"_s, 2, std::nullopt},
                                    {u"spx"_s, 1, std::nullopt},
                                    {u"n225"_s, -1, std::nullopt},
                                    {u"gone"_s, 100, std::nullopt}};
    const QList<PortfolioTotal> totals = Positions::totals(positions, quotes);
    QCOMPARE(totals.size(), 2);
    // Gold counts in dollars with bitcoin; bitcoin has no previous close, so only gold's change counts.
    QCOMPARE(totals[0], (PortfolioTotal{u"USD"_s, 4000 + 30000, 20.0}));
    QCOMPARE(totals[1], (PortfolioTotal{u"points"_s, -38000 + 5000, 100.0 + 50.0}));
    // Percent is measured against the value before the change: 20 / (34000 − 20) × 100.
    QCOMPARE(*totals[0].dayChangePercent(), 20.0 / (34000 - 20) * 100);
    QVERIFY(!(PortfolioTotal{u"USD"_s, 10, std::nullopt}.dayChangePercent()));
    // A change equal to the value leaves a zero base, so no percent is expected.
    QVERIFY(!(PortfolioTotal{u"USD"_s, 10, 10.0}.dayChangePercent()));
}

// Rows state whether set() accepts the text under the given locale. storedQuantity 0 means no
// position should remain afterwards.
void TestPositions::entries_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("cost");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("storedQuantity"); // 0: no position
    QTest::addColumn<std::optional<double>>("storedCost");

    const std::optional<double> noCost;
    // The cost carries a currency sign and a group separator, and both are still expected to parse
    // to 1234.5.
    QTest::newRow("plain") << u"en_US"_s << u"10"_s << u"$1,234.50"_s << true << 10.0
                           << std::optional<double>(1234.5);
    QTest::newRow("German decimal comma")
        << u"de_DE"_s << u"2,5"_s << u"2.400,50"_s << true << 2.5 << std::optional<double>(2400.5);
    QTest::newRow("short without cost") << u"en_US"_s << u"-5"_s << QString() << true << -5.0 << noCost;
    // Under German rules "1.250" reads either as 1250 with grouping or as a decimal, so the entry
    // is expected to be refused.
    QTest::newRow("German ambiguous quantity")
        << u"de_DE"_s << u"1.250"_s << QString() << false << 0.0 << noCost;
    QTest::newRow("words") << u"en_US"_s << u"ten"_s << QString() << false << 0.0 << noCost;
    QTest::newRow("infinite quantity") << u"en_US"_s << u"inf"_s << QString() << false << 0.0 << noCost;
    QTest::newRow("quantity past the bound")
        << u"en_US"_s << u"1e13"_s << QString() << false << 0.0 << noCost;
    QTest::newRow("negative cost") << u"en_US"_s << u"1"_s << u"-3"_s << false << 0.0 << noCost;
    QTest::newRow("zero cost") << u"en_US"_s << u"1"_s << u"0"_s << false << 0.0 << noCost;
    // Accepting zero is expected to clear the position instead of storing a zero quantity.
    QTest::newRow("zero quantity is no position")
        << u"en_US"_s << u"0"_s << QString() << true << 0.0 << noCost;
}

void TestPositions::entries()
{
    QFETCH(QString, locale);
    QFETCH(QString, quantity);
    QFETCH(QString, cost);
    QFETCH(bool, accepted);
    QFETCH(double, storedQuantity);
    QFETCH(std::optional<double>, storedCost);
    QLocale::setDefault(QLocale(locale));
    TemporaryPreferences preferences;
    const QList<Instrument> listed{instrumentOf(u"a"_s)};
    // The lambda captures listed by reference, so listed must outlive the book; it does here
    // because both are locals of this slot.
    PositionBook book(preferences.open(), [&]() -> const QList<Instrument>& { return listed; });
    // A position held before the entry: a refused entry must leave it as it was.
    QVERIFY(book.set(u"a"_s, u"7"_s, QString()));
    QCOMPARE(book.set(u"a"_s, quantity, cost), accepted);
    // A form error is expected exactly when set() refuses, and not after an accepted entry.
    QCOMPARE(book.formError().has_value(), !accepted);
    if (!accepted) {
        QCOMPARE(book.positions(), (QList<Position>{{u"a"_s, 7, std::nullopt}}));
        return;
    }
    if (storedQuantity == 0)
        QVERIFY(book.positions().isEmpty());
    else
        QCOMPARE(book.positions(), (QList<Position>{{u"a"_s, storedQuantity, storedCost}}));
}

// The first book lives in an inner scope, so it is destroyed before the second one reads the same
// preferences file.
void TestPositions::positionsSurviveARestart()
{
    TemporaryPreferences preferences;
    const QList<Instrument> listed{instrumentOf(u"a"_s), instrumentOf(u"b"_s)};
    const auto source = [&]() -> const QList<Instrument>& {
        return listed;
    };
    {
        PositionBook book(preferences.open(), source);
        QVERIFY(book.set(u"b"_s, u"0.125"_s, u"3"_s));
        QVERIFY(book.set(u"a"_s, u"-2"_s, QString()));
        // "gone" is not listed, so it is refused and sets a form error without touching the saved
        // positions.
        QVERIFY(!book.set(u"gone"_s, u"1"_s, QString()));
        QVERIFY(book.formError());
    }
    PositionBook again(preferences.open(), source);
    // Order is expected to follow first entry, b then a, not the alphabetical order of the ids.
    QCOMPARE(again.positions(), (QList<Position>{{u"b"_s, 0.125, 3.0}, {u"a"_s, -2, std::nullopt}}));
    // No sync is called, yet the third book, opened while "again" still exists, is expected to see
    // the removal.
    again.remove(u"b"_s);
    PositionBook third(preferences.open(), source);
    QCOMPARE(third.positions(), (QList<Position>{{u"a"_s, -2, std::nullopt}}));
}

// Each row is a stored value the book must reject as a whole: malformed JSON, a string instead of
// bytes, a text quantity, zero, a quantity past the bound, a negative cost, or a duplicated
// instrument.
void TestPositions::tamperedPositionsAreSetAside_data()
{
    QTest::addColumn<QVariant>("stored");

    QTest::newRow("not JSON") << QVariant(QByteArray("[{"));
    QTest::newRow("not raw data") << QVariant(u"text"_s);
    QTest::newRow("quantity of text") << QVariant(QByteArray(R"([{"instrumentID":"a","quantity":"1"}])"));
    QTest::newRow("zero quantity") << QVariant(QByteArray(R"([{"instrumentID":"a","quantity":0}])"));
    QTest::newRow("quantity past the bound")
        << QVariant(QByteArray(R"([{"instrumentID":"a","quantity":1e300}])"));
    QTest::newRow("negative cost") << QVariant(
        QByteArray(R"([{"instrumentID":"a","quantity":1,"averageCost":-1}])"));
    QTest::newRow("two of one instrument")
        << QVariant(QByteArray(R"([{"instrumentID":"a","quantity":1},{"instrumentID":"a","quantity":2}])"));
}

void TestPositions::tamperedPositionsAreSetAside()
{
    QFETCH(QVariant, stored);
    TemporaryPreferences preferences;
    {
        // The backend is synced and dropped at the end of this scope, so the tampered value is on
        // disk before the book opens.
        auto backend = preferences.open();
        backend->setValue(u"positions"_s, stored);
        backend->sync();
    }
    const QList<Instrument> listed{instrumentOf(u"a"_s)};
    // Qt Test fails the slot if the warning matching this pattern is not emitted, so this also
    // checks that the book reports the failure.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"positions could not be read"_s));
    PositionBook book(preferences.open(), [&]() -> const QList<Instrument>& { return listed; });
    QVERIFY(book.positions().isEmpty());
    // The next entry replaces the value; the user's original stays recoverable.
    QVERIFY(book.set(u"a"_s, u"1"_s, QString()));
    // Reads the INI file directly to check that exactly one key under unreadablePositions holds
    // the original value unchanged.
    QSettings raw(preferences.path(), QSettings::IniFormat);
    raw.beginGroup(u"unreadablePositions"_s);
    const QStringList kept = raw.childKeys();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(raw.value(kept.first()), stored);
}

// Generates a main() without a GUI application; the moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestPositions)
#include "tst_positions.moc"
