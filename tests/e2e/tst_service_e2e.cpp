/*
 * Runs AppState and MarketDataProvider against a real service process started by RunningService.
 * Each test starts its own service with a fresh temporary database. The tests cover the default
 * selection on first launch, selection changes that last through a service restart, symbol search
 * and its refusal of short queries, and the refusal of an unknown app token.
 */
#include "RunningService.h"
#include "TestSupport.h"
#include "marketdata/MarketDataProvider.h"
#include "net/AppError.h"
#include "state/AppState.h"

#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

class TestServiceEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstLaunchGetsTheDefaultSelection();
    void selectionChangesSettleAndSurviveRestart();
    void searchThroughTheState();
    void shortSearchIsRefusedWithAMessage();
    void unknownTokenIsDenied();
};

void TestServiceEndToEnd::firstLaunchGetsTheDefaultSelection()
{
    RunningService service;
    QVERIFY2(service.isRunning(), qPrintable(service.output()));
    TemporaryPreferences preferences;
    AppState state(testDependencies(preferences, service.baseURL()));
    const QString localID = state.installID();
    runTask(state.refresh());

    // The refresh may end with the state's unavailable message. Any other error fails the test and
    // prints that error.
    QVERIFY2(!state.lastError() || *state.lastError() == QString::fromLatin1(AppState::unavailableMessage),
             qPrintable(state.lastError().value_or(QString())));
    QVERIFY(!state.selectedInstrumentIDs().isEmpty());
    QVERIFY(!state.quotes().isEmpty());
    QVERIFY(state.selectedInstrumentIDs().contains(state.headlineInstrumentID()));
    // On a first launch, every instrument returned is one that is enabled by default.
    for (const Instrument& instrument : state.instruments())
        QVERIFY(instrument.enabledByDefault);
    // Refreshing does not replace the install ID that the state created locally.
    QCOMPARE(state.installID(), localID);
    QVERIFY(state.summary().prefix != u"MARKET"_s);
}

void TestServiceEndToEnd::selectionChangesSettleAndSurviveRestart()
{
    RunningService service;
    QVERIFY2(service.isRunning(), qPrintable(service.output()));
    TemporaryPreferences preferences;
    AppState state(testDependencies(preferences, service.baseURL()));
    runTask(state.refresh());
    runTask(state.symbolSearch().search(u"nikkei"_s));
    QVERIFY2(!state.symbolSearch().results().isEmpty(), "the catalogue should know an index named Nikkei");
    const Instrument added = state.symbolSearch().results().first();
    state.addInstrument(added);
    // addInstrument starts a refresh on its own, so the test waits until isRefreshing() turns
    // false before checking the selection.
    QTRY_VERIFY(!state.isRefreshing());
    QVERIFY(state.selectedInstrumentIDs().contains(added.id));
    QVERIFY(instrumentIDs(state.instruments()).contains(added.id));

    // Removing everything must stick: the next refresh sends no selection and gets none back, even
    // after the service restarted and had to remember this install from its database.
    const QSet<QString> selection = state.selectedInstrumentIDs();
    // The loop runs over a copy, because removeInstrument changes the state's selection.
    for (const QString& id : selection)
        state.removeInstrument(id);
    QTRY_VERIFY(!state.isRefreshing());
    // After the restart the service may listen on a different port, since it asks for port 0, so
    // baseURL() is read again below.
    QVERIFY2(service.restart(), qPrintable(service.output()));
    // The new state shares the same preferences, so it reuses the install ID the service stored
    // before the restart.
    AppState relaunched(testDependencies(preferences, service.baseURL()));
    QCOMPARE(relaunched.installID(), state.installID());
    runTask(relaunched.refresh());
    QVERIFY2(!relaunched.lastError(), qPrintable(relaunched.lastError().value_or(QString())));
    QVERIFY(relaunched.selectedInstrumentIDs().isEmpty());
    QVERIFY(relaunched.quotes().isEmpty());

    relaunched.addInstrument(added);
    QTRY_VERIFY(!relaunched.isRefreshing());
    // The extra refresh shows that the service now returns exactly the one added instrument.
    runTask(relaunched.refresh());
    QCOMPARE(relaunched.selectedInstrumentIDs(), QSet<QString>{added.id});
}

void TestServiceEndToEnd::searchThroughTheState()
{
    RunningService service;
    QVERIFY2(service.isRunning(), qPrintable(service.output()));
    // The provider is called directly with a fixed install ID, with no AppState in between.
    MarketDataProvider provider(AppIdentity{}, environmentWith({}));
    const QList<Instrument> results =
        runTask(provider.searchSymbols(service.baseURL(), u"E2E-INSTALL"_s, u"GOLD"_s));
    QVERIFY(!results.isEmpty());
    // A match counts if "gold" appears, in any letter case, in the name, the symbol or the id.
    QVERIFY(results.first().name.contains(u"gold"_s, Qt::CaseInsensitive) ||
            results.first().symbol.contains(u"gold"_s, Qt::CaseInsensitive) ||
            results.first().id.contains(u"gold"_s, Qt::CaseInsensitive));
}

void TestServiceEndToEnd::shortSearchIsRefusedWithAMessage()
{
    RunningService service;
    QVERIFY2(service.isRunning(), qPrintable(service.output()));
    MarketDataProvider provider(AppIdentity{}, environmentWith({}));
    try {
        // A one-letter query must throw MarketDataError. Its description must be the service's own
        // text and not the generic "Symbol search failed.".
        runTask(provider.searchSymbols(service.baseURL(), u"E2E-INSTALL"_s, u"g"_s));
        QFAIL("a one-letter search must be refused");
    } catch (const MarketDataError& error) {
        QVERIFY(!error.description().isEmpty());
        QVERIFY(error.description() != u"Symbol search failed."_s);
    }
}

void TestServiceEndToEnd::unknownTokenIsDenied()
{
    RunningService service;
    QVERIFY2(service.isRunning(), qPrintable(service.output()));
    TemporaryPreferences preferences;
    AppStateDependencies dependencies = testDependencies(preferences, service.baseURL());
    // The environment is replaced as a whole, so the base URL is passed again next to the unknown
    // token.
    dependencies.environment = environmentWith({{u"QUAYLINE_API_BASE_URL"_s, service.baseURL().toString()},
                                                {u"QUAYLINE_APP_API_TOKEN"_s, u"not-a-known-token"_s}});
    AppState state(std::move(dependencies));
    runTask(state.refresh());
    QVERIFY(state.lastError());
    // The error must carry the service's own message and not the client's generic "Request failed
    // for" text.
    QVERIFY2(!state.lastError()->startsWith(u"Request failed for"_s),
             "a 403 carries the service's own message");
    QVERIFY(state.quotes().isEmpty());
}

QTEST_GUILESS_MAIN(TestServiceEndToEnd)
#include "tst_service_e2e.moc"
