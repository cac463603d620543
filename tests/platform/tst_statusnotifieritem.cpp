// The status item's label pacing, on a clock and a timer the test moves by hand.

#include "ManualPauseTimer.h"
#include "platform/linux/ui/StatusNotifierItem.h"

#include <QDBusConnection>
#include <QIcon>
#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

// Drives StatusNotifierItem's label pacing with a clock function and timers that only move when
// the test says so. Each data row gives the times labels are set, the labels, and the expected
// "label@offset" list of labelChanged signals. The test walks the set times in order, firing the
// one pacing timer whenever its due time has passed, and drains it at the end. The rows show the
// first label going at once and later ones within 200 ms held to the end of that interval, with
// only the latest pending label sent.
class TestStatusNotifierItem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void labelChangesKeepTheirInterval_data();
    void labelChangesKeepTheirInterval();
};

void TestStatusNotifierItem::labelChangesKeepTheirInterval_data()
{
    // Offsets in milliseconds from the start of the run, one per label.
    QTest::addColumn<QList<int>>("setAt");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("sent");

    QTest::newRow("the first label goes at once")
        << QList<int>{0} << QStringList{u"A"_s} << QStringList{u"A@0"_s};
    QTest::newRow("a label within the interval waits for its end")
        << QList<int>{0, 50} << QStringList{u"A"_s, u"B"_s} << QStringList{u"A@0"_s, u"B@200"_s};
    QTest::newRow("a burst sends only its last label")
        << QList<int>{0, 50, 100, 150} << QStringList{u"A"_s, u"B"_s, u"C"_s, u"D"_s}
        << QStringList{u"A@0"_s, u"D@200"_s};
    QTest::newRow("four steps a second go as they come")
        << QList<int>{0, 250, 500, 750} << QStringList{u"A"_s, u"B"_s, u"C"_s, u"D"_s}
        << QStringList{u"A@0"_s, u"B@250"_s, u"C@500"_s, u"D@750"_s};
    // Traced: A goes at 0 and starts the interval; B at 100 waits and fires at 200; C at 200
    // starts a new wait; D at 300 replaces it and goes at 400; E and then F replace each other and
    // F goes at 600.
    QTest::newRow("ten steps a second are held to five")
        << QList<int>{0, 100, 200, 300, 400, 500}
        << QStringList{u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s, u"F"_s}
        << QStringList{u"A@0"_s, u"B@200"_s, u"D@400"_s, u"F@600"_s};
    QTest::newRow("an unchanged label is not sent again")
        << QList<int>{0, 300} << QStringList{u"A"_s, u"A"_s} << QStringList{u"A@0"_s};
    QTest::newRow("a label changed back within the interval is not sent")
        << QList<int>{0, 50, 100} << QStringList{u"A"_s, u"B"_s, u"A"_s} << QStringList{u"A@0"_s};
}

void TestStatusNotifierItem::labelChangesKeepTheirInterval()
{
    QFETCH(QList<int>, setAt);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, sent);

    // Times are kept relative to start, so published offsets do not depend on this starting value.
    std::chrono::milliseconds now{1000};
    ManualPauseTimers timers;
    // No bus: the item only paces its label here.
    const QDBusConnection nowhere =
        QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s, u"nowhere"_s);
    // The clock lambda reads now by reference, so every change the loop makes to now is what the
    // item sees.
    StatusNotifierItem item(QIcon(), nowhere, {[&now] { return now; }, timers.factory()});
    // The item makes exactly one timer, which every row then drives by hand.
    QCOMPARE(timers.size(), std::size_t(1));
    ManualPauseTimers::Timer& timer = timers.at(0);
    const std::chrono::milliseconds start = now;
    QStringList published;
    connect(&item, &StatusNotifierItem::labelChanged, this, [&](const QString& label) {
        published.append(u"%1@%2"_s.arg(label).arg((now - start).count()));
    });

    // The manual timer does not track time itself, so the time it is due is recorded when it
    // starts.
    std::chrono::milliseconds due{0};
    // Moves now to the due time before firing, so the label's published offset is the firing time,
    // not the later set time.
    const auto runTimerUntil = [&](std::chrono::milliseconds until) {
        if (timer.isActive() && due <= until) {
            now = due;
            QVERIFY(timer.fire());
        }
    };
    for (qsizetype i = 0; i < setAt.size(); ++i) {
        const std::chrono::milliseconds at = start + std::chrono::milliseconds(setAt.at(i));
        runTimerUntil(at);
        now = at;
        // Captured before setting the label: a label that arrives while the timer already waits
        // must keep the earlier due time, so due is recomputed only when this call starts the
        // timer.
        const bool waiting = timer.isActive();
        item.setTextLabel(labels.at(i), u"guide"_s);
        if (!waiting && timer.isActive())
            due = now + timer.interval();
    }
    // Flushes a label still pending after the last set.
    runTimerUntil(std::chrono::milliseconds::max());
    QCOMPARE(published, sent);
    QVERIFY(!timer.isActive());
    // The named connection stays registered until disconnected by name.
    QDBusConnection::disconnectFromBus(u"nowhere"_s);
}

QTEST_MAIN(TestStatusNotifierItem)
#include "tst_statusnotifieritem.moc"
