// Price alerts: validation and storage, crossing evaluation after real refreshes, notification texts.

#include "LocalHttpServer.h"
#include "TestSupport.h"

#include "format/QuoteText.h"
#include "state/AppSettingsStore.h"
#include "state/AppState.h"
#include "state/PriceParsing.h"

#include <QLocale>
#include <QTest>
#include <cmath>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// A service whose prices the test sets before each refresh. It confirms the requested selection.
class Market {
public:
    Market()
    {
        // Every request to the local server is answered by answer, which reads m_prices; the
        // server is a member, so it never outlives this Market.
        m_server.setHandler([this](const LocalHttpServer::Request& request) { return answer(request); });
    }
    QUrl baseURL() const { return m_server.baseURL(); }
    // "null" leaves the instrument without a price.
    void setPrice(const QString& id, const QByteArray& price) { m_prices.insert(id, price); }

private:
    LocalHttpServer::Response answer(const LocalHttpServer::Request& request) const
    {
        const QString header = QString::fromUtf8(request.header("X-Peltra-Selected-Instruments"));
        // Splitting an empty string gives one empty id, so an empty header is treated as no
        // selection.
        const QStringList selected = header.isEmpty() ? QStringList() : header.split(u',');
        QList<QByteArray> instruments;
        QList<QByteArray> quotes;
        for (const QString& id : selected) {
            instruments.append(Wire::instrument(id, nameOf(id)));
            // An instrument with no price set gets the text "null", so it still has a quote, only
            // without a price.
            quotes.append(Wire::quote(id, m_prices.value(id, "null"), "null", nameOf(id)));
        }
        LocalHttpServer::Response response;
        // The selection read from the header goes back as the confirmed selection.
        response.body = Wire::bootstrap(instruments, quotes, selected);
        return response;
    }
    // Only "gc" is named Gold; every other id is named Silver.
    static QString nameOf(const QString& id) { return id == u"gc"_s ? u"Gold"_s : u"Silver"_s; }

    LocalHttpServer m_server;
    // The raw text handed to Wire::quote for each price; one test sets "not json" here to make a
    // refresh fail.
    QHash<QString, QByteArray> m_prices;
};

struct Fixture {
    explicit Fixture(const QStringList& selected = {u"gc"_s}, const QList<PriceAlert>& storedAlerts = {})
    {
        // The selection and alerts are written and synced before AppState is built, so the state
        // starts from them.
        AppSettingsStore store(preferences.open());
        store.setSelectedInstrumentIDs(QSet<QString>(selected.begin(), selected.end()));
        store.setPriceAlerts(storedAlerts);
        store.sync();
        AppStateDependencies dependencies = testDependencies(preferences, market.baseURL(), notifier);
        // The manual clock replaces the default one, so notification identifiers depend only on
        // what the test advances.
        dependencies.clock = clock.clock();
        state = std::make_unique<AppState>(std::move(dependencies));
    }
    // One refresh with the given price of gold.
    void refreshAt(const QByteArray& goldPrice)
    {
        // Only gc's price changes; every other instrument keeps what the test set.
        market.setPrice(u"gc"_s, goldPrice);
        runTask(state->refresh());
    }
    // Reads through a new store on the same preferences, so it reports what was persisted, not
    // what the state holds in memory.
    QList<PriceAlert> storedAlerts() const { return AppSettingsStore(preferences.open()).loadPriceAlerts(); }

    // Declared before state, these members exist when the constructor builds it and are destroyed
    // after it.
    TemporaryPreferences preferences;
    Market market;
    ManualClock clock;
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::unique_ptr<AppState> state;
};

QStringList titles(const RecordingNotifier& notifier)
{
    QStringList list;
    for (const RecordingNotifier::Posted& posted : notifier.posted)
        list.append(posted.title);
    return list;
}
} // namespace

class TestPriceAlerts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void acceptedPriceTexts_data();
    void acceptedPriceTexts();
    void refusedEntries_data();
    void refusedEntries();
    void commaDecimalPriceTexts_data();
    void commaDecimalPriceTexts();
    void successClearsTheFormError();
    void removeKeepsOrderOfOthers();
    void instrumentForAlert();

    void crossing_data();
    void crossing();
    void twoAlertsCrossedInListOrder();
    void firstQuoteNeverFires();
    void notificationTexts_data();
    void notificationTexts();
    void failedRefreshEvaluatesNothing();
};

void TestPriceAlerts::initTestCase()
{
    // US English gives "." as the decimal mark and "," for grouping, in both the entered texts and
    // the notification titles.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestPriceAlerts::acceptedPriceTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("target");

    QTest::newRow("dollar sign and thousands comma") << u"$1,250.50"_s << 1250.5;
    QTest::newRow("spaces and line breaks around") << u" \n 42\t"_s << 42.0;
    // In US English a comma only groups digits, so "12,5" reads as 125.
    QTest::newRow("comma is never a decimal separator") << u"12,5"_s << 125.0;
    QTest::newRow("exponent") << u"1.5e3"_s << 1500.0;
    // 0x1.8 is 1.5 in hexadecimal, and p3 multiplies it by 2^3, giving 12.
    QTest::newRow("hexadecimal form") << u"0x1.8p3"_s << 12.0;
    QTest::newRow("explicit plus sign") << u"+7"_s << 7.0;
    QTest::newRow("dollar after the number") << u"99.99$"_s << 99.99;
}

void TestPriceAlerts::acceptedPriceTexts()
{
    QFETCH(QString, text);
    QFETCH(double, target);

    Fixture fixture;
    // A refresh first makes gc a known instrument; an alert on an unknown instrument is refused.
    fixture.refreshAt("100");
    fixture.state->priceAlerts().add(u"gc"_s, PriceAlertDirection::Below, text);

    QCOMPARE(fixture.state->priceAlerts().alerts().size(), 1);
    const PriceAlert alert = fixture.state->priceAlerts().alerts().first();
    QCOMPARE(alert.targetPrice, target);
    QCOMPARE(alert.instrumentID, u"gc"_s);
    QCOMPARE(alert.direction, PriceAlertDirection::Below);
    // The id is 36 characters long and in upper case.
    QCOMPARE(alert.id.size(), 36);
    QCOMPARE(alert.id, alert.id.toUpper());
    // What was persisted is exactly the in-memory list.
    QCOMPARE(fixture.storedAlerts(), fixture.state->priceAlerts().alerts());
    QCOMPARE(fixture.notifier->authorizationRequests, 1);
}

void TestPriceAlerts::refusedEntries_data()
{
    QTest::addColumn<QString>("instrumentID");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    const QString price = QString::fromLatin1(PriceAlertMonitor::invalidAlertPriceMessage);
    const QString choose = QString::fromLatin1(PriceAlertMonitor::alertInstrumentMissingMessage);
    QTest::newRow("only spaces") << u"gc"_s << u"   "_s << price;
    QTest::newRow("empty") << u"gc"_s << QString() << price;
    // Zero and negative targets are both refused with the price message.
    QTest::newRow("zero") << u"gc"_s << u"$0.00"_s << price;
    QTest::newRow("negative") << u"gc"_s << u"-5"_s << price;
    // Trailing text is refused, though a trailing dollar sign is accepted.
    QTest::newRow("text after the number") << u"gc"_s << u"12 USD"_s << price;
    QTest::newRow("two signs") << u"gc"_s << u"--5"_s << price;
    QTest::newRow("not a number") << u"gc"_s << u"nan"_s << price;
    QTest::newRow("infinity word") << u"gc"_s << u"inf"_s << price;
    QTest::newRow("infinity spelled out") << u"gc"_s << u"Infinity"_s << price;
    // 1e999 overflows a double, and it is refused just like "inf".
    QTest::newRow("overflowing exponent") << u"gc"_s << u"1e999"_s << price;
    QTest::newRow("overflowing hexadecimal") << u"gc"_s << u"0x1p2000"_s << price;
    QTest::newRow("valid price, unknown instrument") << u"zz"_s << u"10"_s << choose;
    QTest::newRow("valid price, no instrument chosen") << QString() << u"10"_s << choose;
    // With both the price and the instrument wrong, the price message is the one shown.
    QTest::newRow("price is checked before the instrument") << QString() << u"abc"_s << price;
}

void TestPriceAlerts::refusedEntries()
{
    QFETCH(QString, instrumentID);
    QFETCH(QString, text);
    QFETCH(QString, message);

    Fixture fixture;
    fixture.refreshAt("100");
    // An earlier valid alert, so the test can show that a refused entry leaves it stored and
    // untouched.
    fixture.state->priceAlerts().add(u"gc"_s, PriceAlertDirection::Above, u"50"_s);

    fixture.state->priceAlerts().add(instrumentID, PriceAlertDirection::Above, text);
    QCOMPARE(fixture.state->priceAlerts().formError(), std::optional<QString>(message));
    // The form's error is not the feed's.
    QVERIFY(!fixture.state->lastError());
    QCOMPARE(fixture.state->priceAlerts().alerts().size(), 1);
    // The earlier alert is still stored: nothing unencodable ever reached the preferences.
    QCOMPARE(fixture.storedAlerts(), fixture.state->priceAlerts().alerts());
    // Still one request, made for the earlier alert; a refused entry asks for nothing.
    QCOMPARE(fixture.notifier->authorizationRequests, 1);
}

void TestPriceAlerts::commaDecimalPriceTexts_data()
{
    // Typed in German, where the panel shows 2400.5 as "2.400,50 $". 0 means refused with `message`.
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("target");
    QTest::addColumn<QString>("message");

    const QString invalid = QString::fromLatin1(PriceAlertMonitor::invalidAlertPriceMessage);
    // The ambiguous message is filled in with "2.400,50", which is how 2400.5 is written in this
    // locale.
    const QString ambiguous =
        QString::fromLatin1(PriceAlertMonitor::ambiguousAlertPriceMessage).arg(u"2.400,50"_s);
    QTest::newRow("as the panel shows it") << u"2.400,50 $"_s << 2400.5 << QString();
    QTest::newRow("without grouping") << u"2400,50"_s << 2400.5 << QString();
    QTest::newRow("decimal comma") << u"12,5"_s << 12.5 << QString();
    QTest::newRow("decimal comma, no whole part") << u",5"_s << 0.5 << QString();
    QTest::newRow("several groups") << u"1.250.000"_s << 1250000.0 << QString();
    QTest::newRow("both marks, point last") << u"$2,400.50"_s << 2400.5 << QString();
    // Two digits after the point cannot be a thousands group, so the point is a decimal mark and
    // the value is 2.4.
    QTest::newRow("a point that cannot group") << u"2.40"_s << 2.4 << QString();
    QTest::newRow("whole number") << u"2400"_s << 2400.0 << QString();
    // Three digits after a single mark could be a group (2400) or decimals (2.4), so "2.400" and
    // "1,250" are both refused as ambiguous.
    QTest::newRow("point before three digits") << u"2.400"_s << 0.0 << ambiguous;
    QTest::newRow("comma before three digits") << u"1,250"_s << 0.0 << ambiguous;
    QTest::newRow("two decimal marks") << u"2.400,50,1"_s << 0.0 << invalid;
    // "24.00" makes groups of two digits, so the point is not a valid grouping mark.
    QTest::newRow("broken grouping") << u"24.00,5"_s << 0.0 << invalid;
    QTest::newRow("mark at the end") << u"2400,"_s << 0.0 << invalid;
    QTest::newRow("zero") << u"0,00"_s << 0.0 << invalid;
}

void TestPriceAlerts::commaDecimalPriceTexts()
{
    QFETCH(QString, text);
    QFETCH(double, target);
    QFETCH(QString, message);

    Fixture fixture;
    fixture.refreshAt("100");
    const QLocale german(QLocale::German, QLocale::Germany);
    // German is the default only for the add; it is restored at once, so a failing check below
    // cannot leave it set for later tests.
    QLocale::setDefault(german);
    fixture.state->priceAlerts().add(u"gc"_s, PriceAlertDirection::Above, text);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    if (target == 0) {
        QCOMPARE(fixture.state->priceAlerts().formError(), std::optional<QString>(message));
        QVERIFY(fixture.state->priceAlerts().alerts().isEmpty());
        return;
    }
    QVERIFY(!fixture.state->priceAlerts().formError());
    QCOMPARE(fixture.state->priceAlerts().alerts().size(), 1);
    const double stored = fixture.state->priceAlerts().alerts().first().targetPrice;
    QCOMPARE(stored, target);
    QCOMPARE(fixture.storedAlerts(), fixture.state->priceAlerts().alerts());
    // Shown back as stored, decimals and all, in a form that reads back as the same target.
    const QString shown = QuoteText::exactPriceText(stored, german);
    // The round trip is checked only for targets with a fraction, such as 2400.5, 12.5, 0.5 and
    // 2.4.
    if (std::floor(stored) != stored)
        QCOMPARE(PriceParsing::parseAlertPrice(shown, german).value, std::optional<double>(stored));
    if (target == 2400.5)
        QCOMPARE(shown, u"2.400,50\u00A0$"_s);
}

void TestPriceAlerts::successClearsTheFormError()
{
    Fixture fixture;
    fixture.refreshAt("100");
    // "x" is not a price, so it sets the invalid-price error.
    fixture.state->priceAlerts().add(u"gc"_s, PriceAlertDirection::Above, u"x"_s);
    QCOMPARE(fixture.state->priceAlerts().formError(),
             std::optional<QString>(QString::fromLatin1(PriceAlertMonitor::invalidAlertPriceMessage)));
    fixture.state->priceAlerts().add(u"gc"_s, PriceAlertDirection::Above, u"120"_s);
    QVERIFY(!fixture.state->priceAlerts().formError());
    // An entry identical to the last one is still accepted.
    fixture.state->priceAlerts().add(u"gc"_s, PriceAlertDirection::Above, u"120"_s);

    // Equal alerts may coexist; each has its own id.
    QCOMPARE(fixture.state->priceAlerts().alerts().size(), 2);
    QVERIFY(fixture.state->priceAlerts().alerts().at(0).id != fixture.state->priceAlerts().alerts().at(1).id);
}

void TestPriceAlerts::removeKeepsOrderOfOthers()
{
    // Two entries share the id B but differ in instrument, direction and target.
    const QList<PriceAlert> stored{{u"A"_s, u"gc"_s, PriceAlertDirection::Above, 1},
                                   {u"B"_s, u"gc"_s, PriceAlertDirection::Above, 2},
                                   {u"C"_s, u"si"_s, PriceAlertDirection::Below, 3},
                                   {u"B"_s, u"si"_s, PriceAlertDirection::Below, 4}};
    // No refresh is needed: the alerts come from preferences, including the ones on si, which is
    // not selected.
    Fixture fixture({u"gc"_s}, stored);

    // Passing the B on gc also drops the B on si, as the expectation shows, leaving only A and C
    // in their original order.
    fixture.state->priceAlerts().remove(stored.at(1));
    const QList<PriceAlert> expected{stored.at(0), stored.at(2)};
    QCOMPARE(fixture.state->priceAlerts().alerts(), expected);
    QCOMPARE(fixture.storedAlerts(), expected);

    // Removing an alert that is already gone changes nothing.
    fixture.state->priceAlerts().remove(stored.at(1));
    QCOMPARE(fixture.state->priceAlerts().alerts(), expected);
}

void TestPriceAlerts::instrumentForAlert()
{
    const PriceAlert gold{u"A"_s, u"gc"_s, PriceAlertDirection::Above, 1};
    Fixture fixture;
    fixture.refreshAt("100");
    // After a refresh gc is known and resolves to the name the market gives it.
    QCOMPARE(fixture.state->priceAlerts().instrument(gold).value().name, u"Gold"_s);

    fixture.state->removeInstrument(u"gc"_s);
    QVERIFY(!fixture.state->priceAlerts().instrument(gold).has_value());
    // Waits for any refresh the removal started, so the test does not end with one still running.
    QTRY_VERIFY(!fixture.state->isRefreshing());
}

void TestPriceAlerts::crossing_data()
{
    QTest::addColumn<bool>("above");
    QTest::addColumn<QByteArray>("previous");
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<bool>("fires");

    // Target 100 in every row.
    QTest::newRow("above: rises onto the target") << true << QByteArray("99.5") << QByteArray("100") << true;
    QTest::newRow("above: rises through the target") << true << QByteArray("99") << QByteArray("130") << true;
    // Starting on the target does not fire: the previous price must lie on the far side of it.
    QTest::newRow("above: leaves the target upwards")
        << true << QByteArray("100") << QByteArray("101") << false;
    QTest::newRow("above: stays above") << true << QByteArray("101") << QByteArray("102") << false;
    QTest::newRow("above: stays below") << true << QByteArray("98") << QByteArray("99.99") << false;
    // Moving through the target against the alert's direction does not fire.
    QTest::newRow("above: falls through") << true << QByteArray("101") << QByteArray("99") << false;
    QTest::newRow("below: falls onto the target")
        << false << QByteArray("100.5") << QByteArray("100") << true;
    QTest::newRow("below: falls through the target")
        << false << QByteArray("120") << QByteArray("80") << true;
    QTest::newRow("below: leaves the target downwards")
        << false << QByteArray("100") << QByteArray("99") << false;
    QTest::newRow("below: stays below") << false << QByteArray("99") << QByteArray("98") << false;
    QTest::newRow("below: rises through") << false << QByteArray("99") << QByteArray("101") << false;
    QTest::newRow("unchanged on the target") << false << QByteArray("100") << QByteArray("100") << false;
}

void TestPriceAlerts::crossing()
{
    QFETCH(bool, above);
    QFETCH(QByteArray, previous);
    QFETCH(QByteArray, current);
    QFETCH(bool, fires);

    Fixture fixture;
    // This first refresh sets the previous price before the alert exists, so it cannot fire the
    // alert.
    fixture.refreshAt(previous);
    fixture.state->priceAlerts().add(u"gc"_s, above ? PriceAlertDirection::Above : PriceAlertDirection::Below,
                                     u"100"_s);
    const QList<PriceAlert> alerts = fixture.state->priceAlerts().alerts();

    fixture.refreshAt(current);
    QCOMPARE(fixture.notifier->posted.size(), fires ? 1 : 0);
    // Standing orders: firing changes nothing stored.
    QCOMPARE(fixture.state->priceAlerts().alerts(), alerts);
    QCOMPARE(fixture.storedAlerts(), alerts);
}

void TestPriceAlerts::twoAlertsCrossedInListOrder()
{
    Fixture fixture;
    // From 90 to 110 both Above targets, 105 and 95, are crossed and fire in list order; the Below
    // 50 alert is not crossed.
    fixture.refreshAt("90");
    fixture.state->priceAlerts().add(u"gc"_s, PriceAlertDirection::Above, u"105"_s);
    fixture.state->priceAlerts().add(u"gc"_s, PriceAlertDirection::Below, u"50"_s);
    fixture.state->priceAlerts().add(u"gc"_s, PriceAlertDirection::Above, u"95"_s);

    fixture.refreshAt("110");
    QCOMPARE(titles(*fixture.notifier), (QStringList{u"GC above $105.00"_s, u"GC above $95.00"_s}));

    // They fire again at the next crossing in their direction.
    fixture.refreshAt("90");
    fixture.refreshAt("100");
    QCOMPARE(titles(*fixture.notifier).size(), 3);
    QCOMPARE(titles(*fixture.notifier).last(), u"GC above $95.00"_s);
}

void TestPriceAlerts::firstQuoteNeverFires()
{
    // An alert on silver was kept from an earlier session; silver joins the selection later.
    const QList<PriceAlert> stored{{u"S"_s, u"si"_s, PriceAlertDirection::Above, 20}};
    // The silver alert loads from preferences although silver is not selected; its price of 25 is
    // set above the target of 20.
    Fixture fixture({u"gc"_s}, stored);
    fixture.market.setPrice(u"si"_s, "25");
    // Silver is not selected yet, so this refresh quotes only gold, at 100.
    fixture.refreshAt("100");
    fixture.state->priceAlerts().add(u"gc"_s, PriceAlertDirection::Above, u"105"_s);

    // Gold's next price is set before silver is added, because adding silver starts the refresh
    // that moves gold to 110.
    fixture.market.setPrice(u"gc"_s, "110");
    Instrument silver;
    silver.id = u"si"_s;
    silver.symbol = u"SI"_s;
    silver.name = u"Silver"_s;
    fixture.state->addInstrument(silver);
    // Waits for the refresh started by addInstrument, which now quotes both instruments.
    QTRY_COMPARE(fixture.state->quotes().size(), 2);
    QTRY_VERIFY(!fixture.state->isRefreshing());

    // Gold crossed at that refresh; silver had no earlier price.
    QCOMPARE(titles(*fixture.notifier), QStringList{u"GC above $105.00"_s});

    // Silver falls from 25 to 15 and crosses nothing, then rises from 15 to 21 through 20 and
    // fires; gold stays at 110 and does not fire again.
    fixture.market.setPrice(u"si"_s, "15");
    fixture.refreshAt("110");
    fixture.market.setPrice(u"si"_s, "21");
    fixture.refreshAt("110");
    QCOMPARE(titles(*fixture.notifier), (QStringList{u"GC above $105.00"_s, u"SI above $20.00"_s}));
}

void TestPriceAlerts::notificationTexts_data()
{
    QTest::addColumn<bool>("above");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("previous");
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");

    // A whole target shows no decimals in the title, and the price 98.5 shows two in the body.
    QTest::newRow("thousands without decimals, price with two")
        << false << u"1500"_s << QByteArray("2000") << QByteArray("98.5") << u"GC below $1,500"_s
        << u"Gold is now $98.50."_s;
    // A price as large as 12345.6 is shown rounded to whole dollars, giving "$12,346".
    QTest::newRow("target with decimals, price without")
        << true << u"999.5"_s << QByteArray("900") << QByteArray("12345.6") << u"GC above $999.50"_s
        << u"Gold is now $12,346."_s;
    // 999.999 rounds to 1000.00 at two decimals and so gains a grouping comma.
    QTest::newRow("just under a thousand rounds up in two decimals")
        << true << u"999.999"_s << QByteArray("10") << QByteArray("1000") << u"GC above $1,000.00"_s
        << u"Gold is now $1,000."_s;
}

void TestPriceAlerts::notificationTexts()
{
    QFETCH(bool, above);
    QFETCH(QString, target);
    QFETCH(QByteArray, previous);
    QFETCH(QByteArray, current);
    QFETCH(QString, title);
    QFETCH(QString, body);

    Fixture fixture;
    fixture.refreshAt(previous);
    fixture.state->priceAlerts().add(u"gc"_s, above ? PriceAlertDirection::Above : PriceAlertDirection::Below,
                                     target);
    // The alert's id is kept because it is part of the expected notification identifier.
    const QString id = fixture.state->priceAlerts().alerts().first().id;
    fixture.clock.advance(1999); // whole seconds, truncated

    fixture.refreshAt(current);
    QCOMPARE(fixture.notifier->posted.size(), 1);
    const RecordingNotifier::Posted posted = fixture.notifier->posted.first();
    QCOMPARE(posted.title, title);
    QCOMPARE(posted.body, body);
    // 2026-06-01 12:00:01 UTC.
    QCOMPARE(posted.identifier, u"price-alert-"_s + id + u"-1780315201"_s);
}

void TestPriceAlerts::failedRefreshEvaluatesNothing()
{
    Fixture fixture;
    fixture.refreshAt("90");
    fixture.state->priceAlerts().add(u"gc"_s, PriceAlertDirection::Above, u"100"_s);
    // This refresh fails and records an error, as the next check requires.
    fixture.refreshAt("not json");
    QVERIFY(fixture.state->lastError().has_value());
    // The failed refresh left the previous price in place, so this crossing is seen once.
    fixture.refreshAt("110");
    // Only one notification: the price goes from 90 to 110, crossing 100 once.
    QCOMPARE(fixture.notifier->posted.size(), 1);
}

QTEST_GUILESS_MAIN(TestPriceAlerts)
#include "tst_pricealerts.moc"
