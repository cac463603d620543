#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "marketdata/BootstrapAnswer.h"
#include "marketdata/IdentifierOrder.h"
#include "marketdata/WireFormat.h"
#include "state/AppState.h"
#include "state/WakeableSleep.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
using Response = LocalHttpServer::Response;

QByteArray payload(const QStringList& selected, const QList<std::pair<QString, QByteArray>>& quotes,
                   double refreshSeconds = 300, const QStringList& extraInstruments = {})
{
    QList<QByteArray> instruments;
    QList<QByteArray> quoteTexts;
    for (const auto& [id, price] : quotes) {
        instruments.append(Wire::instrument(id));
        quoteTexts.append(Wire::quote(id, price, "100"));
    }
    for (const QString& id : extraInstruments)
        instruments.append(Wire::instrument(id));
    return Wire::bootstrap(instruments, quoteTexts, selected, refreshSeconds);
}

// Start-up also asks the update endpoint; these tests count the quote requests only.
qsizetype bootstrapCount(const LocalHttpServer& server)
{
    return server.requestsTo("/api/v1/app/bootstrap").size();
}

QSet<QString> setOf(const QStringList& list)
{
    return QSet<QString>(list.begin(), list.end());
}

void writeIni(const TemporaryPreferences& preferences, const QByteArray& lines)
{
    QFile file(preferences.path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\n" + lines);
}
} // namespace

class TestAppState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void creationFromPreferences_data();
    void creationFromPreferences();
    void freshInstallIDIsNotStoredAtCreation();
    void persistWritesStoredForms();
    void refreshAppliesPayload();
    void refreshCarriesPreviousPrices();
    void headlineFixUp_data();
    void headlineFixUp();
    void refreshIntervalIsStoredUnclamped();
    void serverInstallIDs_data();
    void serverInstallIDs();
    void selectionStaysWithinServiceLimits();
    void refreshIsOneChange();
    void failedRefreshKeepsEverything();
    void staleAnswerIsDiscarded();
    void duplicateQuotesDoNotStopTheRefresh();
    void refreshingFlagCoversOverlappingRefreshes();
    void derivedLists();
    void loopSleepsWithinItsBoundsAndEndsAfterCancel_data();
    void loopSleepsWithinItsBoundsAndEndsAfterCancel();
    void secondStartRefreshesOnlyWithoutQuotes();
    void destroyedWhileWaiting();
    void scrollSwitchPersists();
    void unchangedAnswerChangesAndWritesNothing();
    void widthStepsAreStoredAfterAPause();
};

void TestAppState::creationFromPreferences_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<double>("interval");
    QTest::addColumn<bool>("scroll");
    QTest::addColumn<double>("width");

    QTest::newRow("first launch") << QByteArray() << QStringList() << QString() << 3600.0 << false << 120.0;
    QTest::newRow("stored values") << QByteArray("selectedInstrumentIDs=b, a\nheadlineInstrumentID=a\n"
                                                 "refreshIntervalSeconds=30\nquoteTickerScrollEnabled=true\n"
                                                 "quoteTickerWidth=200\n")
                                   << QStringList{u"a"_s, u"b"_s} << u"a"_s << 30.0 << true << 200.0;
    QTest::newRow("width 300 clamps to 260")
        << QByteArray("quoteTickerWidth=300\n") << QStringList() << QString() << 3600.0 << false << 260.0;
    QTest::newRow("width 79.4 clamps to 80")
        << QByteArray("quoteTickerWidth=79.4\n") << QStringList() << QString() << 3600.0 << false << 80.0;
    QTest::newRow("width 150.5 rounds up")
        << QByteArray("quoteTickerWidth=150.5\n") << QStringList() << QString() << 3600.0 << false << 151.0;
    QTest::newRow("width 0 is the default")
        << QByteArray("quoteTickerWidth=0\n") << QStringList() << QString() << 3600.0 << false << 120.0;
    QTest::newRow("negative width is the default")
        << QByteArray("quoteTickerWidth=-40\n") << QStringList() << QString() << 3600.0 << false << 120.0;
    QTest::newRow("width as text is the default")
        << QByteArray("quoteTickerWidth=wide\n") << QStringList() << QString() << 3600.0 << false << 120.0;
    QTest::newRow("interval 0 is the default")
        << QByteArray("refreshIntervalSeconds=0\n") << QStringList() << QString() << 3600.0 << false << 120.0;
    QTest::newRow("negative interval is the default")
        << QByteArray("refreshIntervalSeconds=-1\n") << QStringList() << QString() << 3600.0 << false
        << 120.0;
    QTest::newRow("broken file") << QByteArray("\x01\x02 garbage ===\n[[[\n") << QStringList() << QString()
                                 << 3600.0 << false << 120.0;
    // A stored selection the service would refuse is cut to what it accepts before any request.
    QTest::newRow("stored id with a control character is dropped")
        << QByteArray("selectedInstrumentIDs=a, b\\tc\n") << QStringList{u"a"_s} << QString() << 3600.0
        << false << 120.0;
    QByteArrayList stored;
    QStringList first256;
    for (int i = 0; i < 300; ++i) {
        const QString id = u"id%1"_s.arg(i, 3, 10, QChar(u'0'));
        stored.append(id.toUtf8());
        if (i < 256)
            first256.append(id);
    }
    QTest::newRow("300 stored ids keep the first 256") << "selectedInstrumentIDs=" + stored.join(", ") + "\n"
                                                       << first256 << QString() << 3600.0 << false << 120.0;
}

void TestAppState::creationFromPreferences()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, selection);
    QFETCH(QString, headline);
    QFETCH(double, interval);
    QFETCH(bool, scroll);
    QFETCH(double, width);
    TemporaryPreferences preferences;
    writeIni(preferences, ini);
    AppState state(testDependencies(preferences, QUrl(u"http://127.0.0.1:9"_s)));
    QCOMPARE(state.selectedInstrumentIDs(), setOf(selection));
    QCOMPARE(state.headlineInstrumentID(), headline);
    QCOMPARE(state.refreshIntervalSeconds(), interval);
    QCOMPARE(state.quoteTickerScrollEnabled(), scroll);
    QCOMPARE(state.quoteTickerWidth(), width);
    QVERIFY(state.priceAlerts().alerts().isEmpty());
    QCOMPARE(state.summary(), MenuBarSummary::placeholder());
    QVERIFY(!state.isRefreshing());
    QVERIFY(!state.lastError());
}

void TestAppState::freshInstallIDIsNotStoredAtCreation()
{
    TemporaryPreferences preferences;
    writeIni(preferences, "installID=\n");
    AppState state(testDependencies(preferences, QUrl(u"http://127.0.0.1:9"_s)));
    static const QRegularExpression canonical(
        u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
    QVERIFY(canonical.match(state.installID()).hasMatch());
    QCOMPARE(QSettings(preferences.path(), QSettings::IniFormat).value(u"installID"_s).toString(), QString());

    writeIni(preferences, "installID=KNOWN\n");
    AppState known(testDependencies(preferences, QUrl(u"http://127.0.0.1:9"_s)));
    QCOMPARE(known.installID(), u"KNOWN"_s);

    // A stored id the service would refuse is replaced before any request carries it.
    for (const QByteArray& line : {QByteArray("installID=BAD ID\n"), QByteArray("installID=A\\r\\nB\n"),
                                   "installID=" + QByteArray(65, 'a') + "\n"}) {
        writeIni(preferences, line);
        AppState repaired(testDependencies(preferences, QUrl(u"http://127.0.0.1:9"_s)));
        QVERIFY2(canonical.match(repaired.installID()).hasMatch(), line.constData());
    }
}

void TestAppState::persistWritesStoredForms()
{
    TemporaryPreferences preferences;
    LocalHttpServer server;
    server.respondWith(
        Response{200, payload({u"gold"_s, u"Brent"_s, u"aluminium"_s},
                              {{u"gold"_s, "10"}, {u"Brent"_s, "20"}, {u"aluminium"_s, "30"}})});
    AppState state(testDependencies(preferences, server.baseURL()));
    runTask(state.refresh());
    state.setQuoteTickerWidth(259.5);
    state.chooseHeadline(QString());

    QSettings raw(preferences.path(), QSettings::IniFormat);
    QCOMPARE(raw.value(u"selectedInstrumentIDs"_s).toStringList(),
             (QStringList{u"Brent"_s, u"aluminium"_s, u"gold"_s}));
    QVERIFY(raw.contains(u"headlineInstrumentID"_s));
    QCOMPARE(raw.value(u"headlineInstrumentID"_s).toString(), QString());
    QCOMPARE(raw.value(u"refreshIntervalSeconds"_s).toDouble(), 300.0);
    QCOMPARE(raw.value(u"installID"_s).toString(), u"INSTALL-1"_s);
    QCOMPARE(raw.value(u"priceAlerts"_s).toByteArray(), QByteArray("[]"));
    QCOMPARE(raw.value(u"quoteTickerScrollEnabled"_s).toBool(), false);
    QCOMPARE(raw.value(u"quoteTickerWidth"_s).toDouble(), 260.0);
    state.setQuoteTickerWidth(12);
    QCOMPARE(QSettings(preferences.path(), QSettings::IniFormat).value(u"quoteTickerWidth"_s).toDouble(),
             80.0);
}

void TestAppState::refreshAppliesPayload()
{
    TemporaryPreferences preferences;
    LocalHttpServer server;
    // The service selects a, b and z; it knows a and b only, and has no price for b.
    const QByteArray body = Wire::bootstrap({Wire::instrument(u"b"_s), Wire::instrument(u"a"_s)},
                                            {Wire::quote(u"a"_s, "5", "4"), Wire::quote(u"b"_s, "null")},
                                            {u"a"_s, u"b"_s, u"z"_s}, 120, u"SERVER-ID"_s);
    server.respondWith(Response{200, body});
    AppState state(testDependencies(preferences, server.baseURL()));
    QSignalSpy changed(&state, &AppState::changed);
    runTask(state.refresh());

    QCOMPARE(bootstrapCount(server), 1);
    QVERIFY(!server.requests().first().hasHeader("X-Peltra-Selected-Instruments"));
    QCOMPARE(state.selectedInstrumentIDs(), (QSet<QString>{u"a"_s, u"b"_s}));
    QCOMPARE(instrumentIDs(state.instruments()), (QStringList{u"b"_s, u"a"_s}));
    QCOMPARE(state.headlineInstrumentID(), u"a"_s);
    QCOMPARE(state.refreshIntervalSeconds(), 120.0);
    QCOMPARE(state.installID(), u"SERVER-ID"_s);
    QCOMPARE(state.quotes().size(), 1);
    QVERIFY(!state.quotes().first().previousRefreshPrice);
    QCOMPARE(state.unavailableInstrumentIDs(), QSet<QString>{u"b"_s});
    QCOMPARE(state.lastError(), std::optional<QString>(QString::fromLatin1(AppState::unavailableMessage)));
    QCOMPARE(state.summary().prefix, u"A "_s);
    QVERIFY(!state.isRefreshing());
    QVERIFY(changed.count() > 0);

    AppSettingsStore stored(preferences.open());
    QCOMPARE(stored.textList(Preference::SelectedInstrumentIDs), (QStringList{u"a"_s, u"b"_s}));
    QCOMPARE(stored.text(Preference::InstallID), u"SERVER-ID"_s);

    // The next request carries the settled selection and the service's install id; with every quote
    // priced, the error text is cleared.
    server.respondWith(Response{200, payload({u"a"_s, u"b"_s}, {{u"a"_s, "6"}, {u"b"_s, "7"}}, 120)});
    runTask(state.refresh());
    QCOMPARE(server.requests().last().header("X-Peltra-Selected-Instruments"), QByteArray("a,b"));
    QCOMPARE(server.requests().last().header("X-Peltra-Install-Id"), QByteArray("SERVER-ID"));
    QVERIFY(!state.lastError());
}

void TestAppState::refreshCarriesPreviousPrices()
{
    TemporaryPreferences preferences;
    LocalHttpServer server;
    server.respondWith(Response{200, payload({u"a"_s}, {{u"a"_s, "10"}})});
    AppState state(testDependencies(preferences, server.baseURL()));
    runTask(state.refresh());
    QCOMPARE(state.summary().trend, TrendDirection::Flat);

    server.respondWith(Response{200, payload({u"a"_s, u"b"_s}, {{u"a"_s, "12"}, {u"b"_s, "3"}})});
    runTask(state.refresh());
    QCOMPARE(state.quotes().size(), 2);
    QCOMPARE(state.quotes()[0].previousRefreshPrice, std::optional<double>(10));
    QVERIFY(!state.quotes()[1].previousRefreshPrice);
    QCOMPARE(state.summary().trend, TrendDirection::Up);
}

void TestAppState::headlineFixUp_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty headline takes the smallest id")
        << QString() << QStringList{u"b"_s, u"a"_s} << QStringList{u"b"_s, u"a"_s} << u"a"_s;
    QTest::newRow("valid headline stays")
        << u"b"_s << QStringList{u"a"_s, u"b"_s} << QStringList{u"a"_s, u"b"_s} << u"b"_s;
    QTest::newRow("stale headline is replaced")
        << u"gone"_s << QStringList{u"c"_s, u"b"_s} << QStringList{u"c"_s, u"b"_s} << u"b"_s;
    QTest::newRow("nothing selected takes the first offered instrument")
        << QString() << QStringList() << QStringList{u"x"_s, u"y"_s} << u"x"_s;
    QTest::newRow("nothing at all") << u"old"_s << QStringList() << QStringList() << QString();
}

void TestAppState::headlineFixUp()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, selected);
    QFETCH(QStringList, offered);
    QFETCH(QString, expected);
    TemporaryPreferences preferences;
    writeIni(preferences, "headlineInstrumentID=" + stored.toUtf8() + "\n");
    LocalHttpServer server;
    QList<std::pair<QString, QByteArray>> quotes;
    for (const QString& id : offered)
        quotes.append({id, "1"});
    server.respondWith(Response{200, payload(selected, quotes)});
    AppState state(testDependencies(preferences, server.baseURL()));
    runTask(state.refresh());
    QCOMPARE(state.headlineInstrumentID(), expected);
}

void TestAppState::refreshIntervalIsStoredUnclamped()
{
    TemporaryPreferences preferences;
    LocalHttpServer server;
    server.respondWith(Response{200, payload({u"a"_s}, {{u"a"_s, "1"}}, 15)});
    AppState state(testDependencies(preferences, server.baseURL()));
    runTask(state.refresh());
    QCOMPARE(state.refreshIntervalSeconds(), 15.0);
}

void TestAppState::serverInstallIDs_data()
{
    QTest::addColumn<QString>("sent"); // as written inside the JSON string
    QTest::addColumn<QString>("kept");

    const QString current = u"KNOWN"_s;
    QTest::newRow("upper-case UUID") << u"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"_s
                                     << u"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"_s;
    QTest::newRow("64 characters of the service's alphabet")
        << QString(62, u'a') + u"._"_s << QString(62, u'a') + u"._"_s;
    QTest::newRow("65 characters") << QString(65, u'a') << current;
    QTest::newRow("CR LF would inject a header") << u"A\\r\\nX-Injected: 1"_s << current;
    QTest::newRow("space") << u"A B"_s << current;
    QTest::newRow("empty") << QString() << current;
    QTest::newRow("letter outside ASCII") << u"\\u00C4BC"_s << current;
}

void TestAppState::serverInstallIDs()
{
    QFETCH(QString, sent);
    QFETCH(QString, kept);
    TemporaryPreferences preferences;
    writeIni(preferences, "installID=KNOWN\n");
    LocalHttpServer server;
    server.respondWith(Response{
        200, Wire::bootstrap({Wire::instrument(u"a"_s)}, {Wire::quote(u"a"_s, "1")}, {u"a"_s}, 300, sent)});
    AppState state(testDependencies(preferences, server.baseURL()));
    runTask(state.refresh());
    QVERIFY(!state.lastError());
    QCOMPARE(state.installID(), kept);
    QCOMPARE(AppSettingsStore(preferences.open()).text(Preference::InstallID), kept);
    runTask(state.refresh());
    QCOMPARE(server.requests().last().header("X-Peltra-Install-Id"), kept.toUtf8());
}

void TestAppState::selectionStaysWithinServiceLimits()
{
    // An answer selecting 300 instruments and one id that cannot travel in a header.
    TemporaryPreferences preferences;
    LocalHttpServer server;
    QStringList selected{u"bad\\u0001id"_s};
    QList<std::pair<QString, QByteArray>> quotes{{u"bad\\u0001id"_s, "1"}};
    for (int i = 0; i < 300; ++i) {
        selected.append(u"id%1"_s.arg(i, 3, 10, QChar(u'0')));
        quotes.append({selected.last(), "1"});
    }
    server.respondWith(Response{200, payload(selected, quotes)});
    AppState state(testDependencies(preferences, server.baseURL()));
    runTask(state.refresh());
    QCOMPARE(state.selectedInstrumentIDs().size(), 256);
    QVERIFY(state.selectedInstrumentIDs().contains(u"id255"_s));
    QVERIFY(!state.selectedInstrumentIDs().contains(u"id256"_s));
    QCOMPARE(state.quotes().size(), 256);
    QCOMPARE(AppSettingsStore(preferences.open()).textList(Preference::SelectedInstrumentIDs).size(), 256);
    runTask(state.refresh());
    QCOMPARE(server.requests().last().header("X-Peltra-Selected-Instruments").split(',').size(), 256);

    // Adding to a full selection, or an id that cannot be sent, changes nothing.
    const qsizetype requests = server.requests().size();
    Instrument more;
    more.id = u"zz"_s;
    // The reason is the search's error, which the settings window shows beside the results.
    state.addInstrument(more);
    QCOMPARE(state.symbolSearch().error(),
             std::optional<QString>(QString::fromLatin1(AppState::selectionFullMessage)));
    more.id = u"x\ny"_s;
    state.addInstrument(more);
    QCOMPARE(state.symbolSearch().error(),
             std::optional<QString>(QString::fromLatin1(AppState::instrumentNotAddableMessage)));
    QCOMPARE(state.selectedInstrumentIDs().size(), 256);
    QTest::qWait(50);
    QCOMPARE(server.requests().size(), requests);
}

void TestAppState::refreshIsOneChange()
{
    TemporaryPreferences preferences;
    LocalHttpServer server;
    server.respondWith(Response{200, payload({u"a"_s, u"b"_s}, {{u"a"_s, "1"}, {u"b"_s, "2"}}, 300)});
    AppState state(testDependencies(preferences, server.baseURL()));
    runTask(state.refresh());

    // Every field changes: selection, instruments, quotes, headline, interval, install id, summary,
    // unavailable set and error text.
    server.respondWith(Response{200, Wire::bootstrap({Wire::instrument(u"c"_s), Wire::instrument(u"d"_s)},
                                                     {Wire::quote(u"c"_s, "3"), Wire::quote(u"d"_s, "null")},
                                                     {u"c"_s, u"d"_s}, 600, u"OTHER-ID"_s)});
    const auto describe = [&] {
        return QStringList{IdentifierOrder::sorted(state.selectedInstrumentIDs()).join(u','),
                           instrumentIDs(state.instruments()).join(u','),
                           QString::number(state.quotes().size()),
                           state.headlineInstrumentID(),
                           QString::number(state.refreshIntervalSeconds()),
                           state.installID(),
                           state.summary().prefix,
                           IdentifierOrder::sorted(state.unavailableInstrumentIDs()).join(u','),
                           state.lastError().value_or(QString())}
            .join(u'|');
    };
    QStringList seen;
    for (auto signal : {&AppState::selectedInstrumentIDsChanged, &AppState::instrumentsChanged,
                        &AppState::quotesChanged, &AppState::unavailableInstrumentIDsChanged})
        connect(&state, signal, this, [&] { seen.append(describe()); });
    QStringList seenAtChange;
    connect(&state, &AppState::changed, this, [&] { seenAtChange.append(describe()); });
    QSignalSpy changed(&state, &AppState::changed);
    runTask(state.refresh());

    // One change as the refresh starts, one when its answer is applied; every field signal and the
    // change already see the whole answer.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(seen.size(), 4);
    QCOMPARE(seen, QStringList(4, describe()));
    QCOMPARE(seenAtChange.constLast(), describe());

    server.respondWith(Response{500, {}});
    changed.clear();
    runTask(state.refresh());
    QCOMPARE(changed.count(), 2);
}

void TestAppState::failedRefreshKeepsEverything()
{
    TemporaryPreferences preferences;
    LocalHttpServer server;
    server.respondWith(Response{200, payload({u"a"_s}, {{u"a"_s, "1500"}}, 90)});
    AppState state(testDependencies(preferences, server.baseURL()));
    runTask(state.refresh());
    const QList<QuoteSnapshot> quotes = state.quotes();
    const MenuBarSummary summary = state.summary();

    server.respondWith(Response{429, R"({"retryAfterSeconds":150})"});
    runTask(state.refresh());
    QCOMPARE(state.lastError(), std::optional<QString>(u"Next refresh available in 2 min."_s));
    QCOMPARE(state.quotes(), quotes);
    QCOMPARE(state.summary(), summary);
    QCOMPARE(state.headlineInstrumentID(), u"a"_s);
    QCOMPARE(state.refreshIntervalSeconds(), 90.0);
    QVERIFY(!state.isRefreshing());

    server.respondWith(Response{200, "{not json"});
    runTask(state.refresh());
    QVERIFY(state.lastError() && !state.lastError()->isEmpty());
    QCOMPARE(state.quotes(), quotes);
}

void TestAppState::staleAnswerIsDiscarded()
{
    TemporaryPreferences preferences;
    LocalHttpServer server;
    // The answer to the old selection is slow; the answer to the new one is quick.
    server.setHandler([](const LocalHttpServer::Request& request) {
        if (request.header("X-Peltra-Selected-Instruments").contains("b"))
            return Response{200, payload({u"a"_s, u"b"_s}, {{u"a"_s, "1"}, {u"b"_s, "2"}})};
        Response slow{200, payload({u"a"_s}, {{u"a"_s, "1"}}, 300, {})};
        slow.delayMs = 300;
        return slow;
    });
    writeIni(preferences, "selectedInstrumentIDs=a\n");
    AppState state(testDependencies(preferences, server.baseURL()));
    auto waiting = state.refresh();
    QTRY_COMPARE(server.requests().size(), 1);
    Instrument b;
    b.id = u"b"_s;
    b.name = u"Bee"_s;
    state.addInstrument(b);
    QCOMPARE(state.refreshRevision(), 1);
    QTRY_COMPARE(server.requests().size(), 2);
    QTRY_COMPARE(state.quotes().size(), 2);
    runTask(std::move(waiting));
    QCOMPARE(state.selectedInstrumentIDs(), (QSet<QString>{u"a"_s, u"b"_s}));
    QCOMPARE(state.quotes().size(), 2);
    QVERIFY(!state.isRefreshing());
}

void TestAppState::duplicateQuotesDoNotStopTheRefresh()
{
    TemporaryPreferences preferences;
    LocalHttpServer server;
    server.respondWith(Response{200, payload({u"a"_s}, {{u"a"_s, "1"}, {u"a"_s, "2"}})});
    AppState state(testDependencies(preferences, server.baseURL()));
    runTask(state.refresh());
    runTask(state.refresh());
    QCOMPARE(state.quotes().size(), 2);
    QCOMPARE(state.quotes()[1].previousRefreshPrice, std::optional<double>(1));
}

void TestAppState::refreshingFlagCoversOverlappingRefreshes()
{
    TemporaryPreferences preferences;
    LocalHttpServer server;
    int answered = 0;
    server.setHandler([&](const LocalHttpServer::Request&) {
        Response response{200, payload({u"a"_s}, {{u"a"_s, "1"}})};
        if (answered++ == 0)
            response.delayMs = 400;
        return response;
    });
    AppState state(testDependencies(preferences, server.baseURL()));
    auto slow = state.refresh();
    QTRY_COMPARE(server.requests().size(), 1);
    runTask(state.refresh());
    QVERIFY2(state.isRefreshing(), "the slower refresh is still waiting");
    runTask(std::move(slow));
    QVERIFY(!state.isRefreshing());
}

void TestAppState::derivedLists()
{
    TemporaryPreferences preferences;
    LocalHttpServer server;
    // b is selected and listed but has no quote at all.
    server.respondWith(Response{200, payload({u"a"_s, u"b"_s}, {{u"a"_s, "1"}}, 300, {u"b"_s})});
    AppState state(testDependencies(preferences, server.baseURL()));
    runTask(state.refresh());
    QCOMPARE(instrumentIDs(state.headlineOptions()), (QStringList{u"a"_s, u"b"_s}));
    QCOMPARE(instrumentIDs(state.unavailableInstruments()), QStringList{u"b"_s});
    QVERIFY(state.unavailableInstrumentIDs().isEmpty());
    QVERIFY(QuoteText::tickerText(state.menuBarTickerSegments()).endsWith(u"B updating"_s));
}

void TestAppState::loopSleepsWithinItsBoundsAndEndsAfterCancel_data()
{
    QTest::addColumn<double>("interval");
    QTest::addColumn<int>("minimumMs");
    QTest::addColumn<int>("maximumMs");
    QTest::addColumn<int>("sleptMs");
    QTest::newRow("short interval sleeps the minimum") << 0.01 << 300 << 86400000 << 300;
    QTest::newRow("huge interval sleeps the maximum") << 1e308 << 100 << 300 << 300;
    QTest::newRow("interval within the bounds") << 2.5 << 100 << 86400000 << 2500;
}

void TestAppState::loopSleepsWithinItsBoundsAndEndsAfterCancel()
{
    QFETCH(double, interval);
    QFETCH(int, minimumMs);
    QFETCH(int, maximumMs);
    QFETCH(int, sleptMs);
    TemporaryPreferences preferences;
    LocalHttpServer server;
    int arrivals = 0;
    server.setHandler([&](const LocalHttpServer::Request& request) {
        if (request.target.startsWith("/api/v1/app/bootstrap"))
            ++arrivals;
        return Response{200, payload({u"a"_s}, {{u"a"_s, "1"}}, interval)};
    });
    AppStateDependencies dependencies = testDependencies(preferences, server.baseURL());
    dependencies.minimumRefreshSleep = std::chrono::milliseconds(minimumMs);
    dependencies.maximumRefreshSleep = std::chrono::milliseconds(maximumMs);
    // The test ends each sleep itself.
    const auto sleep = std::make_shared<WakeableSleep>(nullptr, WakeableSleep::Ending::OnlyWhenWoken);
    dependencies.refreshSleep = sleep;
    AppState state(std::move(dependencies));
    state.start();
    for (int refreshes = 1; refreshes <= 3; ++refreshes) {
        // Each refresh is followed by one sleep of the bounded interval, and nothing else happens
        // until it ends.
        QTRY_VERIFY_WITH_TIMEOUT(sleep->isSleeping(), 5000);
        QCOMPARE(arrivals, refreshes);
        QCOMPARE(sleep->lastDuration(), std::chrono::milliseconds(sleptMs));
        if (refreshes < 3)
            sleep->wake();
    }
    // The interval is stored as sent; only the sleep is bounded.
    QCOMPARE(state.refreshIntervalSeconds(), interval);

    // Cancelled during its sleep, the loop runs one more refresh and then stops without sleeping.
    state.cancelTasks();
    QTRY_COMPARE(arrivals, 4);
    QTRY_VERIFY(!state.isRefreshing());
    QVERIFY(!sleep->isSleeping());
}

void TestAppState::secondStartRefreshesOnlyWithoutQuotes()
{
    TemporaryPreferences preferences;
    LocalHttpServer server;
    server.respondWith(Response{500, {}});
    AppStateDependencies dependencies = testDependencies(preferences, server.baseURL());
    dependencies.minimumRefreshSleep = std::chrono::hours(1);
    AppState state(std::move(dependencies));
    runTask(state.start());
    QTRY_COMPARE(bootstrapCount(server), 1);
    QTRY_VERIFY(!state.isRefreshing());
    // No quotes yet: a second start refreshes at once.
    runTask(state.start());
    QCOMPARE(bootstrapCount(server), 2);
    server.respondWith(Response{200, payload({u"a"_s}, {{u"a"_s, "1"}})});
    runTask(state.start());
    QCOMPARE(state.quotes().size(), 1);
    // With quotes loaded, nothing happens.
    runTask(state.start());
    QCOMPARE(bootstrapCount(server), 3);
}

void TestAppState::destroyedWhileWaiting()
{
    TemporaryPreferences preferences;
    LocalHttpServer server;
    Response silent;
    silent.mode = Response::Mode::Silent;
    server.respondWith(silent);
    auto state = std::make_unique<AppState>(testDependencies(preferences, server.baseURL()));
    // A refresh, a search, the start-up update check and the refresh loop's first refresh (which does
    // not wait for the check) all wait on a server that never answers.
    state->refresh();
    state->symbolSearch().search(u"gold"_s);
    state->start();
    QTRY_COMPARE(server.requests().size(), 4);
    state.reset();
    QTest::qWait(50);
}

void TestAppState::scrollSwitchPersists()
{
    TemporaryPreferences preferences;
    LocalHttpServer server;
    server.respondWith(Response{200, payload({u"a"_s}, {{u"a"_s, "1"}})});
    AppState state(testDependencies(preferences, server.baseURL()));
    runTask(state.refresh());
    const auto stored = [&] {
        return QSettings(preferences.path(), QSettings::IniFormat)
            .value(u"quoteTickerScrollEnabled"_s)
            .toBool();
    };
    state.setQuoteTickerScrollEnabled(true);
    QVERIFY(stored());
    state.setQuoteTickerScrollEnabled(false);
    QVERIFY(!stored());
}

void TestAppState::unchangedAnswerChangesAndWritesNothing()
{
    TemporaryPreferences preferences;
    const auto counting = std::make_shared<CountingPreferences>(preferences.open());
    AppStateDependencies dependencies = testDependencies(preferences, QUrl(u"http://127.0.0.1:9"_s));
    dependencies.preferences = counting;
    AppState state(std::move(dependencies));
    const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    const BootstrapAnswer answer =
        WireFormat::decodeBootstrap(payload({u"a"_s, u"b"_s}, {{u"a"_s, "5"}, {u"b"_s, "null"}}, 120), now);
    // The second answer still moves each quote's previous price.
    state.applyPayload(answer);
    state.applyPayload(answer);
    const int syncs = counting->syncs;
    QVERIFY(syncs > 0);
    const qsizetype written = counting->writtenKeys.size();

    QSignalSpy changed(&state, &AppState::changed);
    QSignalSpy quotes(&state, &AppState::quotesChanged);
    state.applyPayload(answer);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(quotes.count(), 0);
    QCOMPARE(counting->syncs, syncs);
    QCOMPARE(counting->writtenKeys.size(), written);

    // A moved price is one change, and still writes nothing.
    state.applyPayload(
        WireFormat::decodeBootstrap(payload({u"a"_s, u"b"_s}, {{u"a"_s, "6"}, {u"b"_s, "null"}}, 120), now));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(counting->syncs, syncs);
}

void TestAppState::widthStepsAreStoredAfterAPause()
{
    TemporaryPreferences preferences;
    const auto counting = std::make_shared<CountingPreferences>(preferences.open());
    const auto storedWidth = [&] {
        return AppSettingsStore(preferences.open()).number(Preference::QuoteTickerWidth);
    };
    {
        AppStateDependencies dependencies = testDependencies(preferences, QUrl(u"http://127.0.0.1:9"_s));
        dependencies.preferences = counting;
        AppState state(std::move(dependencies));
        state.persist();
        const int syncs = counting->syncs;

        // Steps show at once and are stored together once they pause.
        for (const double width : {130.0, 140.0, 150.0})
            state.adjustQuoteTickerWidth(width);
        QCOMPARE(state.quoteTickerWidth(), 150.0);
        QCOMPARE(counting->syncs, syncs);
        QTRY_COMPARE(counting->syncs, syncs + 1);
        QCOMPARE(storedWidth(), 150.0);

        // Letting go stores at once, and nothing follows the pause.
        state.adjustQuoteTickerWidth(160);
        state.setQuoteTickerWidth(170);
        QCOMPARE(counting->syncs, syncs + 2);
        QCOMPARE(storedWidth(), 170.0);
        QTest::qWait(int(2 * AppState::persistPause.count()));
        QCOMPARE(counting->syncs, syncs + 2);

        state.adjustQuoteTickerWidth(180);
    }
    // A state that ends during the pause stores the last step.
    QCOMPARE(storedWidth(), 180.0);
}

QTEST_GUILESS_MAIN(TestAppState)
#include "tst_appstate.moc"
