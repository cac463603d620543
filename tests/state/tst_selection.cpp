// Adding and removing instruments, the refresh that follows each change, and symbol search.

#include "LocalHttpServer.h"
#include "TestSupport.h"

#include "state/AppSettingsStore.h"
#include "state/AppState.h"

#include <QLocale>
#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
constexpr QByteArrayView bootstrapPath = "/api/v1/app/bootstrap";
constexpr QByteArrayView searchPath = "/api/v1/app/symbol-search";

// Builds an instrument whose symbol is the upper-cased id, for example "gc" becomes "GC". The name
// is supplied so sort tests control the ordering key, and every other field is fixed.
Instrument makeInstrument(const QString& id, const QString& name)
{
    Instrument instrument;
    instrument.id = id;
    instrument.symbol = id.toUpper();
    instrument.name = name;
    instrument.icon = u"chart"_s;
    instrument.unit = u"USD"_s;
    instrument.category = u"metals"_s;
    instrument.description = u"d"_s;
    instrument.provider = u"Feed"_s;
    return instrument;
}

// A QSet has no order, so its ids are copied into a list and sorted, letting two sets be compared
// with QCOMPARE and printed readably when they differ.
QStringList sortedIDs(const QSet<QString>& ids)
{
    QStringList list(ids.begin(), ids.end());
    list.sort();
    return list;
}

// Emits one Wire::instrument entry per id in the order given, repeats included: {"a","a"} yields
// two entries, which lets tests check that duplicates survive.
QByteArray searchBody(const QStringList& ids)
{
    QByteArrayList entries;
    for (const QString& id : ids)
        entries.append(Wire::instrument(id));
    return R"({"results":[)" + entries.join(',') + "]}";
}

// Status defaults to 200 and delay to 0. A delay lets a test make one answer land after another
// that was requested later.
LocalHttpServer::Response json(const QByteArray& body, int delayMs = 0, int status = 200)
{
    LocalHttpServer::Response response;
    response.status = status;
    response.body = body;
    response.delayMs = delayMs;
    return response;
}

// A bootstrap answer that confirms exactly the selection the request carried, with a quote for each.
LocalHttpServer::Response echoSelection(const LocalHttpServer::Request& request, int delayMs = 0)
{
    // The emptiness check matters because splitting an empty header would give one empty id, so a
    // request without a selection gets an empty bootstrap. Otherwise the ids keep the request's
    // order, and each gets an instrument and a quote of "10", so the answer confirms exactly what
    // was sent.
    const QString header = QString::fromUtf8(request.header("X-Peltra-Selected-Instruments"));
    const QStringList selected = header.isEmpty() ? QStringList() : header.split(u',');
    QList<QByteArray> instruments;
    QList<QByteArray> quotes;
    for (const QString& id : selected) {
        instruments.append(Wire::instrument(id));
        quotes.append(Wire::quote(id, "10"));
    }
    return json(Wire::bootstrap(instruments, quotes, selected), delayMs);
}

// Writes the selection and headline through the store and syncs, so an AppState built afterwards
// from the same preferences starts from them.
void seed(const TemporaryPreferences& preferences, const QStringList& selected, const QString& headline)
{
    AppSettingsStore store(preferences.open());
    store.setSelectedInstrumentIDs(QSet<QString>(selected.begin(), selected.end()));
    store.setText(Preference::HeadlineInstrumentID, headline);
    store.sync();
}

// Waits until `count` requests reached the server and no refresh is running any more.
bool settle(const LocalHttpServer& server, const AppState& state, qsizetype count)
{
    // Counting requests matters because isRefreshing can still be false before a follow-up refresh
    // has started. The wait gives up after 5 s and returns false, so callers wrap it in QVERIFY.
    return QTest::qWaitFor([&] { return server.requests().size() >= count && !state.isRefreshing(); }, 5000);
}

// Runs until every answer the server has yet to send has arrived.
void drain(const AppState& state)
{
    // Used at the end of tests whose add or search leaves a follow-up refresh or search still
    // running when the checks are done.
    QTRY_VERIFY_WITH_TIMEOUT(!state.symbolSearch().isSearching() && !state.isRefreshing(), 5000);
}
} // namespace

// QtTest runs each private slot as a test, and each _data slot supplies the rows for the slot of
// the same name.
class TestSelection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void addKeepsNameOrder_data();
    void addKeepsNameOrder();
    void readdingKeepsServiceOrderWithoutDuplicate();
    void headlineAfterAdd_data();
    void headlineAfterAdd();
    void headlineAfterRemove_data();
    void headlineAfterRemove();
    void removingLastQuotedInstrumentClearsAtOnce();
    void changeIsPersistedAndRefreshed();
    void refreshForOlderSelectionIsDropped();

    void shortQuerySendsNothing_data();
    void shortQuerySendsNothing();
    void searchSendsTrimmedQueryAndLeavesFeedError();
    void resultsFilteredAgainstSelectionAtArrival();
    void addingResultRemovesItFromResults();
    void failedSearchKeepsResults_data();
    void failedSearchKeepsResults();
    void overlappingSearchesApplyOnlyTheLast_data();
    void overlappingSearchesApplyOnlyTheLast();
};

void TestSelection::initTestCase()
{
    // Fixes the default locale so any locale-dependent ordering or message the tests check does
    // not vary with the machine's settings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestSelection::addKeepsNameOrder_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("letter case ignored")
        << QStringList{u"g"_s, u"c"_s, u"b"_s} << QStringList{u"Gold"_s, u"copper"_s, u"Brent"_s}
        << QStringList{u"b"_s, u"c"_s, u"g"_s};
    QTest::newRow("accents collate with their letter")
        << QStringList{u"z"_s, u"e"_s, u"a"_s} << QStringList{u"Zinc"_s, u"Ezra"_s, u"\u00C9lan"_s}
        << QStringList{u"a"_s, u"e"_s, u"z"_s};
    QTest::newRow("equal names keep the order of adding")
        << QStringList{u"x"_s, u"y"_s, u"w"_s} << QStringList{u"GOLD"_s, u"gold"_s, u"Gold"_s}
        << QStringList{u"x"_s, u"y"_s, u"w"_s};
    QTest::newRow("equal names keep the order of adding, reversed")
        << QStringList{u"w"_s, u"y"_s, u"x"_s} << QStringList{u"Gold"_s, u"gold"_s, u"GOLD"_s}
        << QStringList{u"w"_s, u"y"_s, u"x"_s};
}

void TestSelection::addKeepsNameOrder()
{
    QFETCH(QStringList, ids);
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);

    // The follow-up refreshes fail, so the list stays as the adds left it.
    LocalHttpServer server;
    // Every request fails with 500, so no answer can replace the selection, and the feed error
    // checked at the end is set.
    server.respondWith(json("{}", 0, 500));
    TemporaryPreferences preferences;
    AppState state(testDependencies(preferences, server.baseURL()));

    // Each add starts its own follow-up refresh, so settle waits for one request per added id.
    for (qsizetype i = 0; i < ids.size(); ++i)
        state.addInstrument(makeInstrument(ids[i], names[i]));
    QVERIFY(settle(server, state, ids.size()));

    QCOMPARE(instrumentIDs(state.instruments()), expected);
    // The selection must hold exactly the added ids, compared as sorted lists because the set has
    // no order.
    QCOMPARE(sortedIDs(state.selectedInstrumentIDs()), sortedIDs(QSet<QString>(ids.begin(), ids.end())));
    QVERIFY(state.lastError().has_value());
}

void TestSelection::readdingKeepsServiceOrderWithoutDuplicate()
{
    // The service lists Zinc before Aluminium; re-adding Zinc must neither duplicate nor re-sort.
    LocalHttpServer server;
    // The answer lists Zinc before Aluminium, the reverse of name order, so a later re-sort would
    // show up.
    server.respondWith(json(
        Wire::bootstrap({Wire::instrument(u"zn"_s, u"Zinc"_s), Wire::instrument(u"al"_s, u"Aluminium"_s)},
                        {Wire::quote(u"zn"_s, "3"), Wire::quote(u"al"_s, "2")}, {u"zn"_s, u"al"_s})));
    TemporaryPreferences preferences;
    seed(preferences, {u"zn"_s, u"al"_s}, u"zn"_s);
    AppState state(testDependencies(preferences, server.baseURL()));
    runTask(state.refresh());
    QCOMPARE(instrumentIDs(state.instruments()), (QStringList{u"zn"_s, u"al"_s}));

    // Further refreshes fail, so no answer can reset the order before the check that follows the
    // add.
    server.respondWith(json("{}", 0, 500));
    state.addInstrument(makeInstrument(u"zn"_s, u"Zinc"_s));
    // Checked right after the synchronous add, before its refresh has answered.
    QCOMPARE(instrumentIDs(state.instruments()), (QStringList{u"zn"_s, u"al"_s}));
    QCOMPARE(state.selectedInstrumentIDs().size(), 2);
    // Waits for the refresh started by the re-add, the second request, so it does not outlive the
    // test.
    QVERIFY(settle(server, state, 2));
}

void TestSelection::headlineAfterAdd_data()
{
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("expected");

    // The headline is kept only when it names a selected instrument. With no headline, a stale one
    // or an empty selection, the added id "n" takes its place.
    QTest::newRow("no headline: the added one") << QStringList{u"a"_s} << QString() << u"n"_s;
    QTest::newRow("valid headline stays") << QStringList{u"a"_s} << u"a"_s << u"a"_s;
    QTest::newRow("headline not selected: the added one") << QStringList{u"a"_s} << u"gone"_s << u"n"_s;
    QTest::newRow("empty selection: the added one") << QStringList{} << QString() << u"n"_s;
}

void TestSelection::headlineAfterAdd()
{
    QFETCH(QStringList, selected);
    QFETCH(QString, headline);
    QFETCH(QString, expected);

    LocalHttpServer server;
    server.respondWith(json("{}", 0, 500));
    TemporaryPreferences preferences;
    seed(preferences, selected, headline);
    AppState state(testDependencies(preferences, server.baseURL()));

    // The headline is decided inside addInstrument itself, so it is checked before the follow-up
    // refresh has answered.
    state.addInstrument(makeInstrument(u"n"_s, u"New"_s));
    QCOMPARE(state.headlineInstrumentID(), expected);
    QVERIFY(settle(server, state, 1));
}

void TestSelection::headlineAfterRemove_data()
{
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("expected");

    // When the headline goes or is stale, the smallest remaining id in plain code-point order
    // takes over. Upper-case "C" comes before "b", so removing "a" from {b, C, a} leaves "C". The
    // stale row removes "x", which was never selected, yet "gone" is still replaced by "b".
    QTest::newRow("headline removed: smallest remaining id")
        << QStringList{u"d"_s, u"c"_s, u"b"_s} << u"b"_s << u"b"_s << u"c"_s;
    QTest::newRow("other removed: headline stays")
        << QStringList{u"b"_s, u"c"_s, u"d"_s} << u"c"_s << u"b"_s << u"c"_s;
    QTest::newRow("plain text order, not letter case")
        << QStringList{u"b"_s, u"C"_s, u"a"_s} << u"a"_s << u"a"_s << u"C"_s;
    QTest::newRow("stale headline: smallest id")
        << QStringList{u"c"_s, u"b"_s} << u"gone"_s << u"x"_s << u"b"_s;
    QTest::newRow("last one removed: empty") << QStringList{u"b"_s} << u"b"_s << u"b"_s << QString();
}

void TestSelection::headlineAfterRemove()
{
    QFETCH(QStringList, selected);
    QFETCH(QString, headline);
    QFETCH(QString, removed);
    QFETCH(QString, expected);

    LocalHttpServer server;
    server.respondWith(json("{}", 0, 500));
    TemporaryPreferences preferences;
    seed(preferences, selected, headline);
    AppState state(testDependencies(preferences, server.baseURL()));

    state.removeInstrument(removed);
    QCOMPARE(state.headlineInstrumentID(), expected);
    QVERIFY(!state.selectedInstrumentIDs().contains(removed));
    // A removal also starts a refresh, which is the one request awaited here.
    QVERIFY(settle(server, state, 1));
}

void TestSelection::removingLastQuotedInstrumentClearsAtOnce()
{
    LocalHttpServer server;
    // The server confirms whatever selection each request carries.
    server.setHandler([](const LocalHttpServer::Request& request) { return echoSelection(request); });
    TemporaryPreferences preferences;
    seed(preferences, {u"gc"_s}, u"gc"_s);
    AppState state(testDependencies(preferences, server.baseURL()));
    runTask(state.refresh());
    QCOMPARE(state.quotes().size(), 1);
    QCOMPARE(state.summary().prefix, u"GC "_s);

    // Removal clears the quotes, instruments, headline and summary synchronously, as the checks
    // below show.
    state.removeInstrument(u"gc"_s);
    // Before the follow-up refresh answers.
    QVERIFY(state.quotes().isEmpty());
    QVERIFY(state.instruments().isEmpty());
    QCOMPARE(state.headlineInstrumentID(), QString());
    QCOMPARE(state.summary(), MenuBarSummary::placeholder());

    QVERIFY(settle(server, state, 2));
    // With nothing selected, the request carries no selection header at all rather than an empty
    // one.
    QVERIFY(!server.requests().last().hasHeader("X-Peltra-Selected-Instruments"));
}

void TestSelection::changeIsPersistedAndRefreshed()
{
    LocalHttpServer server;
    // The service keeps only the instruments it knows: "nope" is dropped from the selection.
    server.setHandler([](const LocalHttpServer::Request& request) {
        LocalHttpServer::Request filtered = request;
        QByteArray header = request.header("X-Peltra-Selected-Instruments");
        header.replace(",nope", "");
        filtered.headers.insert("x-peltra-selected-instruments", header);
        return echoSelection(filtered);
    });
    TemporaryPreferences preferences;
    seed(preferences, {u"si"_s}, u"si"_s);
    AppState state(testDependencies(preferences, server.baseURL()));

    // The add writes the selection to preferences synchronously, in sorted order "gc, si",
    // although "si" was seeded first.
    state.addInstrument(makeInstrument(u"gc"_s, u"Gold"_s));
    // Stored before any answer arrives.
    QCOMPARE(AppSettingsStore(preferences.open()).textList(Preference::SelectedInstrumentIDs),
             (QStringList{u"gc"_s, u"si"_s}));
    QVERIFY(settle(server, state, 1));
    // Exactly one request, so the add started a single refresh. The header lists ids sorted,
    // "gc,si".
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().header("X-Peltra-Selected-Instruments"), QByteArray("gc,si"));
    // Both quotes come from the echoed answer.
    QCOMPARE(state.quotes().size(), 2);

    state.addInstrument(makeInstrument(u"nope"_s, u"Unknown"_s));
    QVERIFY(settle(server, state, 2));
    // The request still carried "nope". The answer's smaller selection then replaced both the
    // state's selection and the stored one.
    QCOMPARE(server.requests().last().header("X-Peltra-Selected-Instruments"), QByteArray("gc,nope,si"));
    // The answer settles the selection.
    QCOMPARE(sortedIDs(state.selectedInstrumentIDs()), (QStringList{u"gc"_s, u"si"_s}));
    // The stored list follows the answer too, not only the in-memory selection.
    QCOMPARE(AppSettingsStore(preferences.open()).textList(Preference::SelectedInstrumentIDs),
             (QStringList{u"gc"_s, u"si"_s}));
}

void TestSelection::refreshForOlderSelectionIsDropped()
{
    LocalHttpServer server;
    // The answer for the old selection is slow and arrives after the one for the new selection.
    server.setHandler([](const LocalHttpServer::Request& request) {
        // Only a request carrying exactly "a" is slowed, by 600 ms. After "b" is added the header
        // reads "a,b" and is answered at once.
        const bool old = request.header("X-Peltra-Selected-Instruments") == "a";
        return echoSelection(request, old ? 600 : 0);
    });
    TemporaryPreferences preferences;
    seed(preferences, {u"a"_s}, u"a"_s);
    AppState state(testDependencies(preferences, server.baseURL()));

    // The older refresh is started but not awaited. Its task is kept so it can be finished after
    // the newer one.
    QCoro::Task<> older = state.refresh();
    // Waiting until the older request reaches the server guarantees the two requests overlap.
    QTRY_COMPARE(server.requests().size(), 1);
    state.addInstrument(makeInstrument(u"b"_s, u"Bravo"_s));
    QTRY_COMPARE(server.requests().size(), 2);
    // The newer answer lands first and brings quotes for both ids.
    QTRY_COMPARE(state.quotes().size(), 2);
    // The older answer, carrying only "a" and one quote, arrives now and must change nothing.
    runTask(std::move(older));

    QCOMPARE(sortedIDs(state.selectedInstrumentIDs()), (QStringList{u"a"_s, u"b"_s}));
    QCOMPARE(state.quotes().size(), 2);
    QCOMPARE(instrumentIDs(state.instruments()), (QStringList{u"a"_s, u"b"_s}));
}

void TestSelection::shortQuerySendsNothing_data()
{
    QTest::addColumn<QString>("query");
    // Each row leaves fewer than two characters after trimming. "e" with a combining accent is two
    // UTF-16 units yet still counts as short, so the length is not measured in code units.
    QTest::newRow("one letter") << u"a"_s;
    QTest::newRow("one letter in spaces and line breaks") << u"  a \n"_s;
    QTest::newRow("only white space") << u" \t\n "_s;
    QTest::newRow("letter with combining accent") << u"e\u0301"_s;
    QTest::newRow("empty") << QString();
}

void TestSelection::shortQuerySendsNothing()
{
    QFETCH(QString, query);

    LocalHttpServer server;
    // Searches get two results, and anything else, such as a refresh, fails with 500.
    server.setHandler([](const LocalHttpServer::Request& request) {
        if (request.target.startsWith(searchPath))
            return json(searchBody({u"gc"_s, u"si"_s}));
        return json("{}", 0, 500);
    });
    TemporaryPreferences preferences;
    AppState state(testDependencies(preferences, server.baseURL()));
    // This earlier search leaves two results, so the test can show that a short query clears them.
    runTask(state.symbolSearch().search(u"go"_s));
    QCOMPARE(state.symbolSearch().results().size(), 2);
    // Records the request count, so the check after the short query proves nothing was sent.
    runTask(state.refresh()); // fails: leaves an error that a short query must not touch
    const std::optional<QString> error = state.lastError();
    QVERIFY(error.has_value());
    const qsizetype sent = server.requests().size();

    runTask(state.symbolSearch().search(query));
    QCOMPARE(server.requests().size(), sent);
    QVERIFY(state.symbolSearch().results().isEmpty());
    // The stored query is reset to empty, not set to the short query.
    QCOMPARE(state.symbolSearch().lastQuery(), QString());
    QCOMPARE(state.lastError(), error);
    QVERIFY(!state.symbolSearch().isSearching());
}

void TestSelection::searchSendsTrimmedQueryAndLeavesFeedError()
{
    LocalHttpServer server;
    server.setHandler([](const LocalHttpServer::Request& request) {
        // The "q=bad" check comes before the path check, so the failing search is matched first.
        if (request.target.contains("q=bad"))
            return json("{}", 0, 500);
        if (request.target.startsWith(searchPath))
            return json(searchBody({u"gc"_s}), 200);
        return json("{}", 0, 500);
    });
    TemporaryPreferences preferences;
    AppState state(testDependencies(preferences, server.baseURL()));
    runTask(state.refresh());
    const std::optional<QString> feedError = state.lastError();
    QVERIFY(feedError.has_value());
    // Leaves the search's own error set, so the next search can be seen clearing it.
    runTask(state.symbolSearch().search(u"bad"_s));
    QVERIFY(state.symbolSearch().error().has_value());

    // The leading newline and spaces and the trailing spaces are trimmed. "&" is then sent as
    // "%26" so the service does not read it as a parameter separator.
    QCoro::Task<> search = state.symbolSearch().search(u"\n g&o  "_s);
    // The search's own error is cleared before the answer, while the search runs.
    QVERIFY(!state.symbolSearch().error().has_value());
    QVERIFY(state.symbolSearch().isSearching());
    // The trimmed query is stored as soon as the search starts.
    QCOMPARE(state.symbolSearch().lastQuery(), u"g&o"_s);
    runTask(std::move(search));

    QCOMPARE(server.requests().last().target, QByteArray("/api/v1/app/symbol-search?q=g%26o"));
    QCOMPARE(instrumentIDs(state.symbolSearch().results()), QStringList{u"gc"_s});
    QVERIFY(!state.symbolSearch().isSearching());
    QVERIFY(!state.symbolSearch().error().has_value());
    // A search is not the feed: the feed's error stays until the next refresh settles it.
    QCOMPARE(state.lastError(), feedError);
}

void TestSelection::resultsFilteredAgainstSelectionAtArrival()
{
    LocalHttpServer server;
    server.setHandler([](const LocalHttpServer::Request& request) {
        // The answer contains a repeated "a" and is held for 300 ms, so the add of "d" happens
        // while it is on its way.
        if (request.target.startsWith(searchPath))
            return json(searchBody({u"a"_s, u"b"_s, u"c"_s, u"a"_s, u"d"_s}), 300);
        return json("{}", 0, 500);
    });
    TemporaryPreferences preferences;
    seed(preferences, {u"b"_s}, u"b"_s);
    AppState state(testDependencies(preferences, server.baseURL()));

    // "b" is seeded, so it is filtered out. "d" is filtered only because the selection is checked
    // when the answer arrives rather than when the search starts.
    QCoro::Task<> search = state.symbolSearch().search(u"xx"_s);
    // Added while the answer is on its way: filtered out when it arrives.
    state.addInstrument(makeInstrument(u"d"_s, u"Delta"_s));
    runTask(std::move(search));

    // Service order, duplicates kept.
    QCOMPARE(instrumentIDs(state.symbolSearch().results()), (QStringList{u"a"_s, u"c"_s, u"a"_s}));
    drain(state);
}

void TestSelection::addingResultRemovesItFromResults()
{
    LocalHttpServer server;
    server.setHandler([](const LocalHttpServer::Request& request) {
        if (request.target.startsWith(searchPath))
            return json(searchBody({u"a"_s, u"b"_s, u"c"_s, u"b"_s}));
        return json("{}", 0, 500);
    });
    TemporaryPreferences preferences;
    AppState state(testDependencies(preferences, server.baseURL()));
    runTask(state.symbolSearch().search(u"xx"_s));

    // Item 1 is "b". Adding it removes every result with that id, both copies, so a, b, c, b
    // becomes a, c. It also becomes the headline because none was set.
    state.addInstrument(state.symbolSearch().results().at(1));
    QCOMPARE(instrumentIDs(state.symbolSearch().results()), (QStringList{u"a"_s, u"c"_s}));
    QCOMPARE(instrumentIDs(state.instruments()), QStringList{u"b"_s});
    QCOMPARE(state.headlineInstrumentID(), u"b"_s);
    drain(state);
}

void TestSelection::failedSearchKeepsResults_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    // A JSON "message" in a failure body is shown as given. A non-JSON failure gets generic text.
    // A 200 whose id is a number cannot be decoded and yields the format error.
    QTest::newRow("service message") << 503 << QByteArray(R"({"message":"Search is resting."})")
                                     << u"Search is resting."_s;
    QTest::newRow("failure without message") << 500 << QByteArray("oops") << u"Symbol search failed."_s;
    QTest::newRow("unreadable success")
        << 200 << QByteArray(R"({"results":[{"id":1}]})")
        << u"The data couldn\u2019t be read because it isn\u2019t in the correct format."_s;
}

void TestSelection::failedSearchKeepsResults()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    LocalHttpServer server;
    // Capturing by reference holds because the server is declared after body and status and is
    // therefore destroyed before them.
    server.setHandler([&](const LocalHttpServer::Request& request) {
        if (request.target.contains("q=ok"))
            return json(searchBody({u"a"_s, u"b"_s}));
        return json(body, 0, status);
    });
    TemporaryPreferences preferences;
    AppState state(testDependencies(preferences, server.baseURL()));
    // The first search fills results a, b, which must survive the failure that follows.
    runTask(state.symbolSearch().search(u"ok"_s));

    runTask(state.symbolSearch().search(u"bad"_s));
    QCOMPARE(state.symbolSearch().error(), std::optional<QString>(error));
    // The failure is the search's own: the feed reports no error for it.
    QVERIFY(!state.lastError());
    QCOMPARE(instrumentIDs(state.symbolSearch().results()), (QStringList{u"a"_s, u"b"_s}));
    // The stored query is the failed one, even though the results still come from "ok".
    QCOMPARE(state.symbolSearch().lastQuery(), u"bad"_s);
    QVERIFY(!state.symbolSearch().isSearching());
}

void TestSelection::overlappingSearchesApplyOnlyTheLast_data()
{
    QTest::addColumn<int>("olderStatus");
    QTest::addColumn<int>("newerStatus");

    // The older query is always held for 600 ms so it lands last. The statuses vary which outcome
    // each search has.
    QTest::newRow("older success arrives last") << 200 << 200;
    QTest::newRow("older failure arrives last") << 500 << 200;
    QTest::newRow("newer failure, older success arrives last") << 200 << 500;
}

void TestSelection::overlappingSearchesApplyOnlyTheLast()
{
    QFETCH(int, olderStatus);
    QFETCH(int, newerStatus);

    LocalHttpServer server;
    server.setHandler([&](const LocalHttpServer::Request& request) {
        if (request.target.contains("q=old"))
            return json(olderStatus == 200 ? searchBody({u"old"_s}) : QByteArray("{}"), 600, olderStatus);
        return json(newerStatus == 200 ? searchBody({u"new"_s}) : QByteArray("{}"), 0, newerStatus);
    });
    TemporaryPreferences preferences;
    AppState state(testDependencies(preferences, server.baseURL()));

    QCoro::Task<> older = state.symbolSearch().search(u"old"_s);
    // Waits until the older request reaches the server, so the newer one is sent second.
    QTRY_COMPARE(server.requests().size(), 1);
    // Runs the newer search to completion while the older answer is still held back.
    runTask(state.symbolSearch().search(u"new"_s));

    // A failed newer search leaves no results, because nothing was applied before it and the older
    // answer has not yet landed.
    const QStringList newerResults = newerStatus == 200 ? QStringList{u"new"_s} : QStringList{};
    const bool newerFailed = newerStatus != 200;
    QCOMPARE(instrumentIDs(state.symbolSearch().results()), newerResults);
    QCOMPARE(state.symbolSearch().error().has_value(), newerFailed);
    // The older search is still out.
    QVERIFY(state.symbolSearch().isSearching());

    // The older answer lands now and is ignored, whether it succeeded or failed.
    runTask(std::move(older));
    QCOMPARE(instrumentIDs(state.symbolSearch().results()), newerResults);
    QCOMPARE(state.symbolSearch().error().has_value(), newerFailed);
    // Search failures never set the feed's error.
    QVERIFY(!state.lastError());
    QCOMPARE(state.symbolSearch().lastQuery(), u"new"_s);
    QVERIFY(!state.symbolSearch().isSearching());
}

QTEST_GUILESS_MAIN(TestSelection)
#include "tst_selection.moc"
