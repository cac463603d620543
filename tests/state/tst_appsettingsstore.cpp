#include "TestSupport.h"
#include "state/AppSettingsStore.h"

#include <QFile>
#include <QSettings>
#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

class TestAppSettingsStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void selectionIsStoredSorted();
    void neutralReads_data();
    void neutralReads();
    void alertListRoundTrip();
    void unreadableAlertLists_data();
    void unreadableAlertLists();
    void unreadableAlertsAreKeptAside();
    void unreadableAlertCopiesAreBounded();
    void unreadableAlertsSurviveAKeylessLine();
    void nonFiniteTargetKeepsStoredAlerts();
    void updateTimestamps();
    void persistWritesOnlyWhatChanged_data();
    void persistWritesOnlyWhatChanged();
};

void TestAppSettingsStore::selectionIsStoredSorted()
{
    TemporaryPreferences preferences;
    AppSettingsStore store(preferences.open());
    store.setSelectedInstrumentIDs({u"gold"_s, u"Brent"_s, u"aluminium"_s});
    store.sync();
    AppSettingsStore reopened(preferences.open());
    QCOMPARE(reopened.textList(Preference::SelectedInstrumentIDs),
             (QStringList{u"Brent"_s, u"aluminium"_s, u"gold"_s}));
    store.setSelectedInstrumentIDs({u"only"_s});
    store.sync();
    QCOMPARE(AppSettingsStore(preferences.open()).textList(Preference::SelectedInstrumentIDs),
             QStringList{u"only"_s});
    store.setSelectedInstrumentIDs({});
    store.sync();
    QCOMPARE(AppSettingsStore(preferences.open()).textList(Preference::SelectedInstrumentIDs), QStringList());
}

void TestAppSettingsStore::neutralReads_data()
{
    // What a hand-edited preferences file may hold, and what each typed read makes of it.
    QTest::addColumn<QString>("iniLine");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("width number") << u"quoteTickerWidth=150.5"_s << QVariant(150.5);
    QTest::newRow("width text") << u"quoteTickerWidth=wide"_s << QVariant(0.0);
    QTest::newRow("width absent") << QString() << QVariant(0.0);
    QTest::newRow("interval negative") << u"refreshIntervalSeconds=-5"_s << QVariant(-5.0);
    QTest::newRow("scroll true") << u"quoteTickerScrollEnabled=true"_s << QVariant(true);
    QTest::newRow("scroll text") << u"quoteTickerScrollEnabled=maybe"_s << QVariant(false);
    QTest::newRow("headline list") << u"headlineInstrumentID=a, b"_s << QVariant(QString());
    QTest::newRow("install id") << u"installID=ABC"_s << QVariant(u"ABC"_s);
}

void TestAppSettingsStore::neutralReads()
{
    QFETCH(QString, iniLine);
    QFETCH(QVariant, expected);
    TemporaryPreferences preferences;
    {
        QFile file(preferences.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\n" + iniLine.toUtf8() + "\n");
    }
    AppSettingsStore store(preferences.open());
    const QString key = iniLine.section(u'=', 0, 0);
    if (key == u"quoteTickerWidth"_s || key.isEmpty())
        QCOMPARE(QVariant(store.number(Preference::QuoteTickerWidth)), expected);
    else if (key == u"refreshIntervalSeconds"_s)
        QCOMPARE(QVariant(store.number(Preference::RefreshIntervalSeconds)), expected);
    else if (key == u"quoteTickerScrollEnabled"_s)
        QCOMPARE(QVariant(store.boolean(Preference::QuoteTickerScrollEnabled)), expected);
    else if (key == u"headlineInstrumentID"_s)
        QCOMPARE(QVariant(store.text(Preference::HeadlineInstrumentID)), expected);
    else
        QCOMPARE(QVariant(store.text(Preference::InstallID)), expected);
}

void TestAppSettingsStore::alertListRoundTrip()
{
    TemporaryPreferences preferences;
    AppSettingsStore store(preferences.open());
    const QList<PriceAlert> alerts{
        {u"A1"_s, u"gold"_s, PriceAlertDirection::Above, 1250.5},
        {u"A2"_s, u"brent"_s, PriceAlertDirection::Below, 70},
    };
    QVERIFY(store.setPriceAlerts(alerts));
    store.sync();
    QSettings raw(preferences.path(), QSettings::IniFormat);
    const QByteArray stored = raw.value(u"priceAlerts"_s).toByteArray();
    QCOMPARE(stored,
             QByteArray(R"([{"direction":"above","id":"A1","instrumentID":"gold","targetPrice":1250.5},)"
                        R"({"direction":"below","id":"A2","instrumentID":"brent","targetPrice":70}])"));
    AppSettingsStore reopened(preferences.open());
    QCOMPARE(reopened.loadPriceAlerts(), alerts);
}

void TestAppSettingsStore::unreadableAlertLists_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("element without targetPrice")
        << QByteArray(R"([{"id":"A","instrumentID":"g","direction":"above","targetPrice":1},)"
                      R"({"id":"B","instrumentID":"g","direction":"above"}])");
    QTest::newRow("unknown direction")
        << QByteArray(R"([{"id":"A","instrumentID":"g","direction":"sideways","targetPrice":1}])");
    QTest::newRow("not JSON") << QByteArray("[{");
    QTest::newRow("object instead of array")
        << QByteArray(R"({"id":"A","instrumentID":"g","direction":"above","targetPrice":1})");
    QTest::newRow("target as text") << QByteArray(
        R"([{"id":"A","instrumentID":"g","direction":"above","targetPrice":"1"}])");
}

void TestAppSettingsStore::unreadableAlertLists()
{
    QFETCH(QByteArray, bytes);
    TemporaryPreferences preferences;
    preferences.open()->setValue(u"priceAlerts"_s, bytes);
    AppSettingsStore store(preferences.open());
    QVERIFY(store.loadPriceAlerts().isEmpty());
}

void TestAppSettingsStore::unreadableAlertsAreKeptAside()
{
    TemporaryPreferences preferences;
    const QByteArray broken = R"([{"id":"A","instrumentID":"g","direction":"above"}])";
    {
        auto backend = preferences.open();
        backend->setValue(u"priceAlerts"_s, broken);
        backend->sync();
    }
    AppSettingsStore store(preferences.open());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"price alerts could not be read"_s));
    QVERIFY(store.loadPriceAlerts().isEmpty());
    // The next write replaces the list, but the user's bytes stay recoverable.
    QVERIFY(store.setPriceAlerts({}));
    store.sync();
    QSettings raw(preferences.path(), QSettings::IniFormat);
    QCOMPARE(raw.value(u"priceAlerts"_s).toByteArray(), QByteArray("[]"));
    raw.beginGroup(u"unreadablePriceAlerts"_s);
    const QStringList kept = raw.childKeys();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(raw.value(kept.first()).toByteArray(), broken);
}

void TestAppSettingsStore::unreadableAlertCopiesAreBounded()
{
    // Each launch finds an unreadable list; none of them can write a new one (offline).
    TemporaryPreferences preferences;
    const auto launch = [&](const QByteArray& bytes) {
        auto backend = preferences.open();
        backend->setValue(u"priceAlerts"_s, bytes);
        backend->sync();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"price alerts could not be read"_s));
        QVERIFY(AppSettingsStore(preferences.open()).loadPriceAlerts().isEmpty());
    };
    const auto kept = [&] {
        QSettings raw(preferences.path(), QSettings::IniFormat);
        raw.beginGroup(u"unreadablePriceAlerts"_s);
        QStringList keys = raw.childKeys();
        keys.sort();
        QByteArrayList values;
        for (const QString& key : keys)
            values.append(raw.value(key).toByteArray());
        return values;
    };
    for (int i = 0; i < 3; ++i)
        launch("[{");
    QCOMPARE(kept(), QByteArrayList{"[{"});
    for (int i = 0; i < 7; ++i)
        launch("[{" + QByteArray::number(i));
    // The newest five distinct copies.
    QCOMPARE(kept(), (QByteArrayList{"[{2", "[{3", "[{4", "[{5", "[{6"}));
    launch("[{4");
    QCOMPARE(kept().size(), 5);
}

void TestAppSettingsStore::unreadableAlertsSurviveAKeylessLine()
{
    // A hand-edited file: the group is full, and one line has no key.
    TemporaryPreferences preferences;
    {
        QFile file(preferences.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\npriceAlerts=@ByteArray([{)\n\n[unreadablePriceAlerts]\n=@ByteArray(blank)\n"
                   "a=@ByteArray(1)\nb=@ByteArray(2)\nc=@ByteArray(3)\nd=@ByteArray(4)\nzz=@ByteArray(5)\n");
    }
    {
        AppSettingsStore store(preferences.open());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"price alerts could not be read"_s));
        QVERIFY(store.loadPriceAlerts().isEmpty());
    }
    QSettings raw(preferences.path(), QSettings::IniFormat);
    raw.beginGroup(u"unreadablePriceAlerts"_s);
    QByteArrayList values;
    for (const QString& key : raw.childKeys())
        values.append(raw.value(key).toByteArray());
    QVERIFY2(values.contains("[{"), values.join(' ').constData());
}

void TestAppSettingsStore::nonFiniteTargetKeepsStoredAlerts()
{
    TemporaryPreferences preferences;
    AppSettingsStore store(preferences.open());
    const QList<PriceAlert> good{{u"A"_s, u"g"_s, PriceAlertDirection::Above, 5}};
    QVERIFY(store.setPriceAlerts(good));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"not a finite number"_s));
    QVERIFY(!store.setPriceAlerts({{u"B"_s, u"g"_s, PriceAlertDirection::Above, qInf()}}));
    QCOMPARE(store.loadPriceAlerts(), good);
}

void TestAppSettingsStore::updateTimestamps()
{
    TemporaryPreferences preferences;
    AppSettingsStore store(preferences.open());
    QVERIFY(!store.lastManualUpdateCheckAt());
    const QDateTime when(QDate(2026, 5, 1), QTime(8, 30), Qt::UTC);
    store.setLastManualUpdateCheckAt(when);
    store.setLastAutomaticUpdateCheckAt(when.addDays(1));
    AppSettingsStore reopened(preferences.open());
    QCOMPARE(reopened.lastManualUpdateCheckAt(), std::optional<QDateTime>(when));
    QCOMPARE(reopened.lastAutomaticUpdateCheckAt(), std::optional<QDateTime>(when.addDays(1)));
    reopened.setLastManualUpdateCheckAt(std::nullopt);
    QVERIFY(!AppSettingsStore(preferences.open()).lastManualUpdateCheckAt());
    // Text where a date belongs reads as absent.
    preferences.open()->setValue(u"lastManualUpdateCheckAt"_s, u"yesterday"_s);
    QVERIFY(!AppSettingsStore(preferences.open()).lastManualUpdateCheckAt());
}

void TestAppSettingsStore::persistWritesOnlyWhatChanged_data()
{
    // The file as a launch finds it, one value the application then holds (none: as loaded), and the
    // keys the next persist writes.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("changed");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QStringList>("written");

    const QByteArray asStored =
        "selectedInstrumentIDs=a, b\nheadlineInstrumentID=a\nrefreshIntervalSeconds=300\n"
        "installID=KNOWN\npriceAlerts=@ByteArray([])\nquoteTickerScrollEnabled=false\n"
        "quoteTickerWidth=120\n";
    const int none = -1;
    QTest::newRow("as the last run stored it") << asStored << none << QVariant() << QStringList();
    QTest::newRow("first launch") << QByteArray() << none << QVariant()
                                  << QStringList{u"selectedInstrumentIDs"_s,
                                                 u"headlineInstrumentID"_s,
                                                 u"refreshIntervalSeconds"_s,
                                                 u"installID"_s,
                                                 u"priceAlerts"_s,
                                                 u"quoteTickerScrollEnabled"_s,
                                                 u"quoteTickerWidth"_s};
    QTest::newRow("headline chosen") << asStored << int(Preference::HeadlineInstrumentID) << QVariant(u"b"_s)
                                     << QStringList{u"headlineInstrumentID"_s};
    QTest::newRow("same selection in another order")
        << asStored << int(Preference::SelectedInstrumentIDs) << QVariant(QStringList{u"b"_s, u"a"_s})
        << QStringList();
    QTest::newRow("width within bounds again") << QByteArray(asStored).replace("Width=120", "Width=300")
                                               << none << QVariant() << QStringList{u"quoteTickerWidth"_s};
    QTest::newRow("width written rounded")
        << asStored << int(Preference::QuoteTickerWidth) << QVariant(120.4) << QStringList();
    QTest::newRow("text where a list is kept") << QByteArray(asStored).replace("ID=a\n", "ID=a, b\n") << none
                                               << QVariant() << QStringList{u"headlineInstrumentID"_s};
    QTest::newRow("unreadable alert list") << QByteArray(asStored).replace("([])", "([{)") << none
                                           << QVariant() << QStringList{u"priceAlerts"_s};
    QTest::newRow("strip choice kept until chosen")
        << asStored + "quoteStripShown=true\n"
        << int(Preference::QuoteStripShown) << QVariant(false) << QStringList{u"quoteStripShown"_s};
}

void TestAppSettingsStore::persistWritesOnlyWhatChanged()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, changed);
    QFETCH(QVariant, value);
    QFETCH(QStringList, written);
    TemporaryPreferences preferences;
    {
        QFile file(preferences.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\n" + ini);
    }
    const auto counting = std::make_shared<CountingPreferences>(preferences.open());
    AppSettingsStore store(counting);
    if (ini.contains("@ByteArray([{)"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"price alerts could not be read"_s));
    PreferenceValues values = store.load();
    counting->writtenKeys.clear();
    counting->syncs = 0;
    if (changed >= 0)
        values[Preference(changed)] = value;

    QCOMPARE(store.persist(values), !written.isEmpty());
    QCOMPARE(counting->writtenKeys, written);
    QCOMPARE(counting->syncs, written.isEmpty() ? 0 : 1);
    // Written once: the same values again write nothing.
    QVERIFY(!store.persist(values));
    QCOMPARE(counting->syncs, written.isEmpty() ? 0 : 1);
}

QTEST_GUILESS_MAIN(TestAppSettingsStore)
#include "tst_appsettingsstore.moc"
