/*
 * Checks how QuoteText turns quote snapshots into the menu bar's price, change, summary and ticker
 * text, across locales and extreme values. Each data-driven test fills its rows in a _data slot,
 * sets the process-wide default QLocale from the row, and compares QuoteText's output with the
 * expected string. The cleanup slot puts the default back to the C locale so that one row's locale
 * does not leak into later tests. Every snapshot comes from the quoteOf helper, and several tests
 * feed one quote to more than one QuoteText function to pin that each view shows the same text.
 */
#include "format/QuoteText.h"

#include <QTest>
#include <limits>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// Builds a snapshot whose symbol is the upper-cased id, so expected texts can use "A", "B" and so
// on. The tests treat previousClose as the base of the day change and previousRefreshPrice as the
// base of the trend direction; both default to absent.
QuoteSnapshot quoteOf(const QString& id, double price, std::optional<double> previousClose = std::nullopt,
                      std::optional<double> previousRefreshPrice = std::nullopt)
{
    QuoteSnapshot quote;
    quote.instrument.id = id;
    quote.instrument.symbol = id.toUpper();
    quote.instrument.name = u"Name of "_s + id;
    quote.price = price;
    quote.previousClose = previousClose;
    quote.previousRefreshPrice = previousRefreshPrice;
    return quote;
}
} // namespace

class TestMenuBarText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void priceText_data();
    void priceText();
    void priceInUnit_data();
    void priceInUnit();
    void changeTexts_data();
    void changeTexts();
    void changeDisplays_data();
    void changeDisplays();
    void summaryPicksHeadline_data();
    void summaryPicksHeadline();
    void tickerSegmentsFollowQuotesThenUnavailable();
};

// Runs after each test function; without it, a later test that never sets a locale would format in
// whatever locale the last row left behind.
void TestMenuBarText::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

void TestMenuBarText::priceText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("expected");

    // The decimal count is picked from the raw price: at 1000 or more in absolute value there are
    // none, below that there are two. So 2345.678 rounds to 2,346, while 999.999 keeps two
    // decimals and only then rounds to 1,000.00.
    QTest::newRow("en_US thousands drop decimals") << u"en_US"_s << 2345.678 << u"$2,346"_s;
    QTest::newRow("en_US just below 1000") << u"en_US"_s << 999.994 << u"$999.99"_s;
    QTest::newRow("en_US 999.999 rounds up with decimals") << u"en_US"_s << 999.999 << u"$1,000.00"_s;
    QTest::newRow("en_US exactly 1000") << u"en_US"_s << 1000.0 << u"$1,000"_s;
    QTest::newRow("en_US negative thousands") << u"en_US"_s << -1500.0 << u"-$1,500"_s;
    QTest::newRow("en_US exactly -1000") << u"en_US"_s << -1000.0 << u"-$1,000"_s;
    QTest::newRow("en_US small price") << u"en_US"_s << 0.5 << u"$0.50"_s;
    QTest::newRow("en_US zero") << u"en_US"_s << 0.0 << u"$0.00"_s;
    // The symbol stays the dollar sign in every locale; only separators and symbol placement
    // follow the locale, here after the number with a no-break space.
    QTest::newRow("de_DE separators and symbol after") << u"de_DE"_s << 2345.678 << u"2.346\u00A0$"_s;
    QTest::newRow("de_DE decimal comma") << u"de_DE"_s << 12.5 << u"12,50\u00A0$"_s;
    QTest::newRow("fr_FR narrow space grouping") << u"fr_FR"_s << 12345.0 << u"12\u202F345\u00A0$"_s;
    QTest::newRow("ja_JP") << u"ja_JP"_s << 42.1 << u"$42.10"_s;
    // The C locale is formatted as en_US rather than with its own bare conventions.
    QTest::newRow("unconfigured C locale reads as US English") << u"C"_s << -2345.678 << u"-$2,346"_s;
    // An absurd upstream value stays short; one that is not a number reads as no price.
    QTest::newRow("en_US largest plain amount")
        << u"en_US"_s << 999'999'999'999'999.0 << u"$999,999,999,999,999"_s;
    // 999,999,999,999,999 is the largest amount written in full; from 1e15 up the amount becomes a
    // mantissa with one decimal and an exponent.
    QTest::newRow("en_US 1e15 is compact") << u"en_US"_s << 1e15 << u"$1.0e15"_s;
    QTest::newRow("en_US largest double") << u"en_US"_s << 1.7976931348623157e308 << u"$1.8e308"_s;
    QTest::newRow("en_US negative absurd") << u"en_US"_s << -2.5e20 << u"-$2.5e20"_s;
    QTest::newRow("de_DE absurd") << u"de_DE"_s << 1e308 << u"1,0e308\u00A0$"_s;
    // Infinity and NaN both show an em dash instead of a number.
    QTest::newRow("infinity") << u"en_US"_s << std::numeric_limits<double>::infinity() << u"\u2014"_s;
    QTest::newRow("not a number") << u"de_DE"_s << std::numeric_limits<double>::quiet_NaN() << u"\u2014"_s;
}

void TestMenuBarText::priceText()
{
    QFETCH(QString, locale);
    QFETCH(double, price);
    QFETCH(QString, expected);
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(QuoteText::priceText(price), expected);
}

// The unit and decimals come from the instrument. A row with decimals -1 leaves them unset, and
// the plain dollar rule applies even for a currency unit.
void TestMenuBarText::priceInUnit_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("decimals"); // -1: the service sent none
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no decimals keeps the dollar rule")
        << u"en_US"_s << u"JPY"_s << -1 << 156.75 << u"$156.75"_s;
    // USD at four places: 1.08423 rounds to 1.0842.
    QTest::newRow("currency pair to four places") << u"en_US"_s << u"USD"_s << 4 << 1.08423 << u"$1.0842"_s;
    QTest::newRow("yen in en_US") << u"en_US"_s << u"JPY"_s << 2 << 156.75 << u"\u00A5156.75"_s;
    QTest::newRow("yen in de_DE") << u"de_DE"_s << u"JPY"_s << 2 << 156.75 << u"156,75\u00A0\u00A5"_s;
    QTest::newRow("euro in de_DE is the locale's own")
        << u"de_DE"_s << u"EUR"_s << 2 << 1234.5 << u"1.234,50\u00A0\u20AC"_s;
    // CHF is written as its code and a no-break space before the number, unlike JPY and EUR, which
    // get a symbol.
    QTest::newRow("franc in en_US") << u"en_US"_s << u"CHF"_s << 4 << 0.9123 << u"CHF\u00A00.9123"_s;
    QTest::newRow("negative amount uses the minus sign")
        << u"en_US"_s << u"USD"_s << 4 << -0.5 << u"-$0.5000"_s;
    // Decimals 0 rounds 38872.4 down to 38,872, and the "points" unit becomes a "pts" suffix.
    QTest::newRow("index points in en_US") << u"en_US"_s << u"points"_s << 0 << 38872.4 << u"38,872 pts"_s;
    QTest::newRow("index points in de_DE") << u"de_DE"_s << u"points"_s << 2 << 38872.4 << u"38.872,40 pts"_s;
    // A unit that is not recognised is appended after the number, separated by a space.
    QTest::newRow("unknown unit after the number")
        << u"en_US"_s << u"USD/oz"_s << 2 << 2345.1 << u"2,345.10 USD/oz"_s;
    QTest::newRow("unknown currency code as it stands")
        << u"en_US"_s << u"XYZ"_s << 3 << 1.5 << u"1.500 XYZ"_s;
    // The line feed and bell characters are removed from the unit rather than shown.
    QTest::newRow("control characters in a unit dropped")
        << u"en_US"_s << u"u\nnit\u0007"_s << 1 << 2.0 << u"2.0 unit"_s;
    QTest::newRow("empty unit is the bare number")
        << u"en_US"_s << QString() << 8 << 0.12345678 << u"0.12345678"_s;
    QTest::newRow("C locale reads as US English")
        << u"C"_s << u"points"_s << 1 << 1234.56 << u"1,234.6 pts"_s;
    QTest::newRow("absurd value stays short")
        << u"en_US"_s << u"points"_s << 2 << -1e300 << u"-1.0e300 pts"_s;
    QTest::newRow("not a number") << u"en_US"_s << u"points"_s << 2
                                  << std::numeric_limits<double>::quiet_NaN() << u"\u2014"_s;
}

void TestMenuBarText::priceInUnit()
{
    QFETCH(QString, locale);
    QFETCH(QString, unit);
    QFETCH(int, decimals);
    QFETCH(double, price);
    QFETCH(QString, expected);
    QLocale::setDefault(QLocale(locale));
    // previousClose equals the price so the quote is valid for the summary and ticker; only the
    // price text is compared here.
    QuoteSnapshot quote = quoteOf(u"x"_s, price, price);
    quote.instrument.unit = unit;
    if (decimals >= 0)
        quote.instrument.decimals = decimals;
    QCOMPARE(QuoteText::priceText(price, quote.instrument), expected);
    // Every view takes the price from the same place.
    QCOMPARE(QuoteText::tickerTapeSegment(quote).valueText, expected);
    QCOMPARE(QuoteText::summary({quote}, u"x"_s).priceText, expected);
}

// A change is an arrow (up, down, or a bullet when unchanged) and a signed percent with two
// decimals. The percent ignores the locale, so de_DE still uses a dot.
void TestMenuBarText::changeTexts_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("price");
    QTest::addColumn<std::optional<double>>("previousClose");
    QTest::addColumn<std::optional<QString>>("change");
    QTest::addColumn<QString>("summaryLine");
    QTest::addColumn<QString>("dropdownText");

    const std::optional<QString> none;
    QTest::newRow("rise") << u"en_US"_s << 101.0 << std::optional<double>(100)
                          << std::optional(u"\u25B2 +1.00%"_s) << u"\u25B2 +1.00%"_s << u"\u25B2 +1.00%"_s;
    QTest::newRow("fall") << u"en_US"_s << 99.5 << std::optional<double>(100)
                          << std::optional(u"\u25BC -0.50%"_s) << u"\u25BC -0.50%"_s << u"\u25BC -0.50%"_s;
    // The arrow follows the unrounded difference: 100.004 against 100 is +0.004%, which shows as
    // +0.00% but keeps the up arrow.
    QTest::newRow("tiny rise keeps the up arrow")
        << u"en_US"_s << 100.004 << std::optional<double>(100) << std::optional(u"\u25B2 +0.00%"_s)
        << u"\u25B2 +0.00%"_s << u"\u25B2 +0.00%"_s;
    QTest::newRow("tiny fall keeps its minus sign")
        << u"en_US"_s << 99.999 << std::optional<double>(100) << std::optional(u"\u25BC -0.00%"_s)
        << u"\u25BC -0.00%"_s << u"\u25BC -0.00%"_s;
    QTest::newRow("unchanged") << u"en_US"_s << 100.0 << std::optional<double>(100)
                               << std::optional(u"\u2022 +0.00%"_s) << u"\u2022 +0.00%"_s
                               << u"\u2022 +0.00%"_s;
    QTest::newRow("percent ignores a comma locale")
        << u"de_DE"_s << 101.5 << std::optional<double>(100) << std::optional(u"\u25B2 +1.50%"_s)
        << u"\u25B2 +1.50%"_s << u"\u25B2 +1.50%"_s;
    // With no change to show, changeText is empty, the summary line falls back to "Server-backed
    // feed" and the dropdown to "Live".
    QTest::newRow("no previous close")
        << u"en_US"_s << 50.0 << std::optional<double>() << none << u"Server-backed feed"_s << u"Live"_s;
    // (1e300 - 1) / 1 × 100 is about 1e302, so the percent uses the compact exponent form.
    QTest::newRow("absurd change is compact")
        << u"en_US"_s << 1e300 << std::optional<double>(1) << std::optional(u"\u25B2 +1.0e302%"_s)
        << u"\u25B2 +1.0e302%"_s << u"\u25B2 +1.0e302%"_s;
    // 1e308 / 1e-10 is far past the largest double, so the percent is not finite and no change is
    // shown.
    QTest::newRow("overflowing change is none") << u"en_US"_s << 1e308 << std::optional<double>(1e-10) << none
                                                << u"Server-backed feed"_s << u"Live"_s;
    // A previous close of zero would divide by zero, so it counts as having no change.
    QTest::newRow("previous close zero")
        << u"en_US"_s << 50.0 << std::optional<double>(0) << none << u"Server-backed feed"_s << u"Live"_s;
}

void TestMenuBarText::changeTexts()
{
    QFETCH(QString, locale);
    QFETCH(double, price);
    QFETCH(std::optional<double>, previousClose);
    QFETCH(std::optional<QString>, change);
    QFETCH(QString, summaryLine);
    QFETCH(QString, dropdownText);
    QLocale::setDefault(QLocale(locale));
    const QuoteSnapshot quote = quoteOf(u"a"_s, price, previousClose);
    QCOMPARE(QuoteText::changeText(quote), change);
    QCOMPARE(QuoteText::summaryLine(quote), summaryLine);
    QCOMPARE(QuoteText::dropdownPercentText(quote), dropdownText);
    // The ticker segment's detail must be exactly the change text, including being empty when
    // there is none.
    QCOMPARE(QuoteText::tickerTapeSegment(quote).detailText, change);
}

// Rows cover the three ChangeDisplay modes; decimals -1 leaves the instrument's decimals unset.
void TestMenuBarText::changeDisplays_data()
{
    QTest::addColumn<QuoteText::ChangeDisplay>("display");
    QTest::addColumn<double>("price");
    QTest::addColumn<std::optional<double>>("previousClose");
    QTest::addColumn<int>("decimals"); // -1: the service sent none
    QTest::addColumn<std::optional<QString>>("expected");

    using enum QuoteText::ChangeDisplay;
    const std::optional<double> close100(100);
    QTest::newRow("percent") << Percent << 101.25 << close100 << -1 << std::optional(u"\u25B2 +1.25%"_s);
    // 101.25 - 100 = 1.25, written with the two decimals the price rule gives a price below 1000.
    QTest::newRow("absolute in the price rule's decimals")
        << Absolute << 101.25 << close100 << -1 << std::optional(u"\u25B2 +1.25"_s);
    // The decimals follow the price, not the difference: the price 2345.6 is at least 1000, so the
    // difference of -54.4 shows as -54.
    QTest::newRow("absolute from 1000 up has no decimals")
        << Absolute << 2345.6 << std::optional<double>(2400) << -1 << std::optional(u"\u25BC -54"_s);
    // With four instrument decimals, 1.0842 - 1.0812 shows as +0.0030, trailing zero kept.
    QTest::newRow("absolute in the instrument's decimals")
        << Absolute << 1.0842 << std::optional<double>(1.0812) << 4 << std::optional(u"\u25B2 +0.0030"_s);
    // Both modes put the absolute change first and the percent in parentheses, each with its own
    // sign.
    QTest::newRow("both") << Both << 99.5 << close100 << -1 << std::optional(u"\u25BC -0.50 (-0.50%)"_s);
    QTest::newRow("both unchanged") << Both << 100.0 << close100 << -1
                                    << std::optional(u"\u2022 +0.00 (+0.00%)"_s);
    QTest::newRow("absurd absolute is compact")
        << Absolute << 1e300 << std::optional<double>(1) << -1 << std::optional(u"\u25B2 +1.0e300"_s);
    QTest::newRow("no previous close shows none")
        << Both << 50.0 << std::optional<double>() << -1 << std::optional<QString>();
    QTest::newRow("previous close zero shows none")
        << Absolute << 50.0 << std::optional<double>(0) << -1 << std::optional<QString>();
}

void TestMenuBarText::changeDisplays()
{
    QFETCH(QuoteText::ChangeDisplay, display);
    QFETCH(double, price);
    QFETCH(std::optional<double>, previousClose);
    QFETCH(int, decimals);
    QFETCH(std::optional<QString>, expected);
    // de_DE would turn any locale-dependent decimal point into a comma, so a wrong dot or comma
    // would show here.
    QLocale::setDefault(QLocale(u"de_DE"_s)); // the change is written the same in every locale
    QuoteSnapshot quote = quoteOf(u"a"_s, price, previousClose);
    if (decimals >= 0)
        quote.instrument.decimals = decimals;
    QCOMPARE(QuoteText::changeText(quote, display), expected);
    // The ticker's detail, the dropdown's change column and the headline subtitle follow.
    QCOMPARE(QuoteText::tickerSegments({quote}, {}, display).first().detailText, expected);
    // When there is no change, the dropdown and the summary subtitle use their own fallback texts
    // instead of nothing.
    QCOMPARE(QuoteText::dropdownPercentText(quote, display), expected.value_or(u"Live"_s));
    QCOMPARE(QuoteText::summary({quote}, u"a"_s, display).subtitle,
             expected.value_or(u"Server-backed feed"_s));
}

void TestMenuBarText::summaryPicksHeadline_data()
{
    QTest::addColumn<QList<QuoteSnapshot>>("quotes");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<MenuBarSummary>("expected");

    // a has price 10, close 9 and previous refresh 11: its day change is (10 - 9) / 9 = +11.11%,
    // and its trend is down because 10 is below 11.
    const QuoteSnapshot a = quoteOf(u"a"_s, 10, 9, 11);
    // b doubles from 1000 to 2000, giving +100.00%, shown without decimals because it is at least
    // 1000; it has no previous refresh.
    const QuoteSnapshot b = quoteOf(u"b"_s, 2000, 1000);
    QTest::newRow("no quotes gives the placeholder")
        << QList<QuoteSnapshot>{} << u"a"_s << MenuBarSummary::placeholder();
    QTest::newRow("headline found, trend since the previous refresh")
        << QList{a, b} << u"a"_s
        << MenuBarSummary{u"A "_s, u"$10.00"_s, u"\u25B2 +11.11%"_s, TrendDirection::Down};
    QTest::newRow("no previous refresh is flat though the day rose")
        << QList{a, b} << u"b"_s
        << MenuBarSummary{u"B "_s, u"$2,000"_s, u"\u25B2 +100.00%"_s, TrendDirection::Flat};
    // A headline id that matches no quote picks the first quote in list order, here b.
    QTest::newRow("stale headline falls back to the first quote")
        << QList{b, a} << u"gone"_s
        << MenuBarSummary{u"B "_s, u"$2,000"_s, u"\u25B2 +100.00%"_s, TrendDirection::Flat};
}

void TestMenuBarText::summaryPicksHeadline()
{
    QFETCH(QList<QuoteSnapshot>, quotes);
    QFETCH(QString, headline);
    QFETCH(MenuBarSummary, expected);
    QLocale::setDefault(QLocale(u"en_US"_s));
    QCOMPARE(QuoteText::summary(quotes, headline), expected);
}

void TestMenuBarText::tickerSegmentsFollowQuotesThenUnavailable()
{
    // In a, the day change is (1.00 - 0.99) / 0.99 = +1.01%, but the price is below the 1.10
    // refresh, so the value direction is down while the detail direction is up.
    QLocale::setDefault(QLocale(u"en_US"_s));
    // Day trend up, but the price fell since the previous refresh: the value follows the refresh.
    const QuoteSnapshot a = quoteOf(u"a"_s, 1.00, 0.99, 1.10);
    // c has no previous refresh, but the expected value direction is still down, matching its
    // -9.09% day change, (5.00 - 5.50) / 5.50.
    const QuoteSnapshot c = quoteOf(u"c"_s, 5.00, 5.50);
    Instrument b;
    b.id = u"b"_s;
    b.symbol = u"B"_s;

    // The quotes come first in the order given, then each unavailable instrument as its symbol
    // with "updating", a flat direction and no detail.
    const QList<MenuBarTickerSegment> segments = QuoteText::tickerSegments({a, c}, {b});
    const QList<MenuBarTickerSegment> expected{
        {u"A"_s, u"$1.00"_s, TrendDirection::Down, u"\u25B2 +1.01%"_s, TrendDirection::Up},
        {u"C"_s, u"$5.00"_s, TrendDirection::Down, u"\u25BC -9.09%"_s, TrendDirection::Down},
        {u"B"_s, u"updating"_s, TrendDirection::Flat, std::nullopt, TrendDirection::Flat},
    };
    QCOMPARE(segments, expected);
    // Segments are joined with three spaces, a bullet and three spaces. An unavailable segment
    // adds nothing after "updating", and an empty list gives an empty string.
    QCOMPARE(QuoteText::tickerText(segments),
             u"A $1.00 \u25B2 +1.01%   \u2022   C $5.00 \u25BC -9.09%   \u2022   B updating"_s);
    QCOMPARE(QuoteText::tickerText({}), QString());
}

QTEST_GUILESS_MAIN(TestMenuBarText)
#include "tst_quotetext.moc"
