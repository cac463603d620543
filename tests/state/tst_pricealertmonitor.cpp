// The price alerts on their own: which alerts a refresh crossed, and how edits are announced.

#include "TestSupport.h"

#include "state/PriceAlertMonitor.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <limits>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// The symbol is the upper-cased id and the name is the id itself, so notification titles show "GC"
// and bodies show "gc".
QuoteSnapshot quote(const QString& id, double price)
{
    QuoteSnapshot made;
    made.instrument.id = id;
    made.instrument.symbol = id.toUpper();
    made.instrument.name = id;
    made.price = price;
    return made;
}

// Turns each crossing into "alertID@instrumentID", so a row can state order and repeats as a plain
// list of strings.
QStringList firedIDs(const QList<PriceAlertMonitor::Crossing>& crossings)
{
    QStringList ids;
    for (const PriceAlertMonitor::Crossing& crossing : crossings)
        ids.append(crossing.alert.id + u'@' + crossing.quote.instrument.id);
    return ids;
}

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
} // namespace

using Prices = QHash<QString, double>;
using Quotes = QList<QuoteSnapshot>;

class TestPriceAlertMonitor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void crossings_data();
    void crossings();
    void editsAreAnnouncedAndNotified();
};

void TestPriceAlertMonitor::initTestCase()
{
    // US English fixes the price texts, so a target of 1500 shows as "$1,500" in the notification.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestPriceAlertMonitor::crossings_data()
{
    QTest::addColumn<Prices>("previous");
    QTest::addColumn<Quotes>("quotes");
    QTest::addColumn<QStringList>("fired");

    // Alerts in every row: A above 100 and B below 100 on gc, C above 10 on si.
    QTest::newRow("each alert in its own direction")
        << Prices{{u"gc"_s, 99}, {u"si"_s, 9}} << Quotes{quote(u"gc"_s, 100), quote(u"si"_s, 11)}
        << QStringList{u"A@gc"_s, u"C@si"_s};
    // Going from 100.5 to 100 fires B only, because A watches for the price rising onto 100, not
    // falling onto it.
    QTest::newRow("falling onto the target")
        << Prices{{u"gc"_s, 100.5}} << Quotes{quote(u"gc"_s, 100)} << QStringList{u"B@gc"_s};
    QTest::newRow("order of the quotes, then of the alerts")
        << Prices{{u"gc"_s, 99}, {u"si"_s, 9}} << Quotes{quote(u"si"_s, 10), quote(u"gc"_s, 101)}
        << QStringList{u"C@si"_s, u"A@gc"_s};
    // gc has no previous price, so 150 fires nothing; si rises from 9 to 9.5 and stays under C's
    // target of 10.
    QTest::newRow("no previous price fires nothing")
        << Prices{{u"si"_s, 9}} << Quotes{quote(u"gc"_s, 150), quote(u"si"_s, 9.5)} << QStringList{};
    QTest::newRow("not a number never fires")
        << Prices{{u"gc"_s, notANumber}, {u"si"_s, 9}}
        << Quotes{quote(u"gc"_s, 101), quote(u"si"_s, notANumber)} << QStringList{};
    // Both gc quotes are compared with the same previous price of 99. The second quote, 102, fires
    // A again, which it would not if the first quote had replaced the previous price.
    QTest::newRow("a repeated quote fires again")
        << Prices{{u"gc"_s, 99}} << Quotes{quote(u"gc"_s, 101), quote(u"gc"_s, 102)}
        << QStringList{u"A@gc"_s, u"A@gc"_s};
}

void TestPriceAlertMonitor::crossings()
{
    QFETCH(Prices, previous);
    QFETCH(Quotes, quotes);
    QFETCH(QStringList, fired);
    const QList<PriceAlert> alerts{{u"A"_s, u"gc"_s, PriceAlertDirection::Above, 100},
                                   {u"B"_s, u"gc"_s, PriceAlertDirection::Below, 100},
                                   {u"C"_s, u"si"_s, PriceAlertDirection::Above, 10}};
    // crossings is called on the class with every input passed in, so no monitor or notifier is
    // involved.
    QCOMPARE(firedIDs(PriceAlertMonitor::crossings(previous, quotes, alerts)), fired);
}

void TestPriceAlertMonitor::editsAreAnnouncedAndNotified()
{
    QList<Instrument> instruments{quote(u"gc"_s, 0).instrument};
    auto notifier = std::make_shared<RecordingNotifier>();
    ManualClock clock;
    // The lambda returns instruments by reference, so the list must outlive the monitor; both are
    // locals of this test.
    PriceAlertMonitor monitor(
        {}, [&]() -> const QList<Instrument>& { return instruments; }, notifier, clock.clock());
    QSignalSpy changes(&monitor, &PriceAlertMonitor::changed);
    QSignalSpy edits(&monitor, &PriceAlertMonitor::alertsEdited);

    // A refused entry is the form's error only: nothing to store.
    monitor.add(u"si"_s, PriceAlertDirection::Above, u"10"_s);
    QCOMPARE(monitor.formError(),
             std::optional<QString>(QString::fromLatin1(PriceAlertMonitor::alertInstrumentMissingMessage)));
    // The form error alone emits changed once.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(edits.size(), 0);
    QCOMPARE(notifier->authorizationRequests, 0);

    // A known instrument, and a price with a dollar sign and a grouping comma that parses as 1500.
    monitor.add(u"gc"_s, PriceAlertDirection::Above, u"$1,500"_s);
    QVERIFY(!monitor.formError());
    QCOMPARE(monitor.alerts().size(), 1);
    QCOMPARE(monitor.alerts().first().targetPrice, 1500.0);
    QCOMPARE(edits.size(), 1);
    // Storing the first alert asks for notification authorization once.
    QCOMPARE(notifier->authorizationRequests, 1);

    // gc goes from 1400 to 1600, passing the 1500 target upward.
    monitor.notifyCrossings({{u"gc"_s, 1400}}, {quote(u"gc"_s, 1600)});
    QCOMPARE(notifier->posted.size(), 1);
    QCOMPARE(notifier->posted.first().title, u"GC above $1,500"_s);
    QCOMPARE(notifier->posted.first().body, u"gc is now $1,600."_s);
    // Standing orders: a crossing stores nothing.
    QCOMPARE(edits.size(), 1);

    monitor.remove(monitor.alerts().first());
    QVERIFY(monitor.alerts().isEmpty());
    // Removal stores the list again, so alertsEdited fires a second time.
    QCOMPARE(edits.size(), 2);
}

QTEST_GUILESS_MAIN(TestPriceAlertMonitor)
#include "tst_pricealertmonitor.moc"
