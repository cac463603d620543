// The symbol search on its own: a service stand-in that answers when the test lets it.

#include "TestSupport.h"

#include "net/AppError.h"
#include "state/SymbolSearch.h"
#include "state/WakeableSleep.h"

#include <QSignalSpy>
#include <QTest>
#include <map>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// Only id, symbol and name are set, which is enough for results that the tests compare by id.
Instrument instrument(const QString& id)
{
    Instrument made;
    made.id = id;
    made.symbol = id.toUpper();
    made.name = id;
    return made;
}

// Answers each query once the test opens its gate: with the ids listed for it, or by throwing.
struct FakeService {
    // Ids returned per query. A query listed in neither map gets an empty list, because operator[]
    // inserts one.
    std::map<QString, QStringList> answers;
    // A query listed here throws AppError with this text once its gate opens. It is checked before
    // answers.
    std::map<QString, QString> failures;
    // One gate per query. Asking the same query again replaces its gate, so open() wakes only the
    // latest request for it.
    std::map<QString, std::unique_ptr<WakeableSleep>> gates;
    // Each query as it reached the service, which is after trimming by the search.
    QStringList asked;
    // The selection the search reads when an answer arrives, to filter out ids already followed.
    QSet<QString> selection;
    // When true, the search sends nothing and leaves its previous results in place.
    bool stopped = false;

    // The three callbacks capture this, so the service must outlive the search. Each test declares
    // the service first.
    SymbolSearch::Source source()
    {
        return {[this](const QString& query) { return answer(query); }, [this] { return selection; },
                [this] {
                    return stopped;
                }};
    }
    // The query is taken by value because the coroutine keeps it across its suspension. It is
    // recorded before suspending, so tests see it in asked right after calling search().
    QCoro::Task<QList<Instrument>> answer(QString query)
    {
        asked.append(query);
        auto& gate = gates[query];
        // With OnlyWhenWoken, the zero duration does not end the wait. Only open() resumes it.
        gate = std::make_unique<WakeableSleep>(nullptr, WakeableSleep::Ending::OnlyWhenWoken);
        co_await gate->sleep(std::chrono::milliseconds(0));
        if (failures.count(query))
            throw AppError(failures.at(query));
        QList<Instrument> found;
        for (const QString& id : answers[query])
            found.append(instrument(id));
        co_return found;
    }
    // gates.at throws for a query that was never asked, so open() must follow the matching
    // search().
    void open(const QString& query) { gates.at(query)->wake(); }
};
} // namespace

class TestSymbolSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answerAppliedAndFilteredAtArrival();
    void failureIsTheSearchsOwnAndKeepsResults();
    void onlyTheSearchStartedLastApplies();
    void shortOrStoppedQuerySendsNothing_data();
    void shortOrStoppedQuerySendsNothing();
    void destroyedWhileWaiting();
};

void TestSymbolSearch::answerAppliedAndFilteredAtArrival()
{
    FakeService service;
    // "gc" appears twice so the test can check that duplicates are kept.
    service.answers[u"gold"_s] = {u"gc"_s, u"mgc"_s, u"gc"_s};
    SymbolSearch search(service.source());
    QSignalSpy changes(&search, &SymbolSearch::changed);

    // The trimmed query reaches the service synchronously, before any answer.
    QCoro::Task<> running = search.search(u"  gold\n"_s);
    QCOMPARE(service.asked, QStringList{u"gold"_s});
    QVERIFY(search.isSearching());
    QCOMPARE(search.lastQuery(), u"gold"_s);
    // Followed while the answer is on its way: left out when it arrives.
    service.selection = {u"mgc"_s};
    // Starting the search already emitted changed, so clearing here leaves only the arrival to be
    // counted.
    changes.clear();
    service.open(u"gold"_s);
    runTask(std::move(running));

    QCOMPARE(instrumentIDs(search.results()), (QStringList{u"gc"_s, u"gc"_s}));
    QVERIFY(!search.isSearching());
    QVERIFY(!search.lastMatchedNothing());
    // The arrival emits exactly one change.
    QCOMPARE(changes.size(), 1);

    // Removing by id drops both copies of "gc".
    search.removeResult(u"gc"_s);
    QVERIFY(search.results().isEmpty());
    // Emptied by adding, not by a search that found nothing.
    QVERIFY(!search.lastMatchedNothing());
}

void TestSymbolSearch::failureIsTheSearchsOwnAndKeepsResults()
{
    FakeService service;
    service.answers[u"ok"_s] = {u"a"_s};
    service.failures[u"bad"_s] = u"Symbol search failed."_s;
    SymbolSearch search(service.source());
    QCoro::Task<> first = search.search(u"ok"_s);
    service.open(u"ok"_s);
    runTask(std::move(first));

    QCoro::Task<> failing = search.search(u"bad"_s);
    service.open(u"bad"_s);
    runTask(std::move(failing));
    QCOMPARE(search.error(), std::optional<QString>(u"Symbol search failed."_s));
    QCOMPARE(instrumentIDs(search.results()), QStringList{u"a"_s});
    QCOMPARE(search.lastQuery(), u"bad"_s);

    // The next search clears the error as it starts.
    QCoro::Task<> again = search.search(u"ok"_s);
    QVERIFY(!search.error());
    service.open(u"ok"_s);
    runTask(std::move(again));
    QVERIFY(!search.error());
}

void TestSymbolSearch::onlyTheSearchStartedLastApplies()
{
    FakeService service;
    service.answers[u"old"_s] = {u"o"_s};
    service.answers[u"new"_s] = {u"n"_s};
    SymbolSearch search(service.source());
    // Both searches start before either answers, and the newer one is opened first.
    QCoro::Task<> older = search.search(u"old"_s);
    QCoro::Task<> newer = search.search(u"new"_s);
    service.open(u"new"_s);
    runTask(std::move(newer));
    QCOMPARE(instrumentIDs(search.results()), QStringList{u"n"_s});
    // The older one is still out.
    QVERIFY(search.isSearching());

    service.open(u"old"_s);
    runTask(std::move(older));
    QCOMPARE(instrumentIDs(search.results()), QStringList{u"n"_s});
    QCOMPARE(search.lastQuery(), u"new"_s);
    QVERIFY(!search.isSearching());
}

void TestSymbolSearch::shortOrStoppedQuerySendsNothing_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<bool>("cleared");
    // The cleared column says whether results and the stored query are emptied. A short query
    // clears both. A stopped source sends nothing and leaves the earlier "ok" results and query in
    // place.
    QTest::newRow("one letter in spaces") << u" a \n"_s << false << true;
    QTest::newRow("letter with combining accent") << u"e\u0301"_s << false << true;
    QTest::newRow("stopped for good") << u"gold"_s << true << false;
}

void TestSymbolSearch::shortOrStoppedQuerySendsNothing()
{
    QFETCH(QString, query);
    QFETCH(bool, stopped);
    QFETCH(bool, cleared);
    FakeService service;
    service.answers[u"ok"_s] = {u"a"_s};
    SymbolSearch search(service.source());
    QCoro::Task<> first = search.search(u"ok"_s);
    service.open(u"ok"_s);
    runTask(std::move(first));

    service.stopped = stopped;
    runTask(search.search(query));
    // Only the first "ok" ever reached the service.
    QCOMPARE(service.asked, QStringList{u"ok"_s});
    QCOMPARE(search.results().isEmpty(), cleared);
    QCOMPARE(search.lastQuery(), cleared ? QString() : u"ok"_s);
    QVERIFY(!search.isSearching());
}

void TestSymbolSearch::destroyedWhileWaiting()
{
    FakeService service;
    // Held in a unique_ptr so it can be destroyed while its answer is still gated.
    auto search = std::make_unique<SymbolSearch>(service.source());
    QSignalSpy changes(search.get(), &SymbolSearch::changed);
    // The returned task is not kept. The search has already reached the service, as the single
    // changed signal shows.
    search->search(u"gold"_s);
    QCOMPARE(changes.size(), 1);
    search.reset();
    // The answer finds the search gone and ends without touching it.
    service.open(u"gold"_s);
}

QTEST_GUILESS_MAIN(TestSymbolSearch)
#include "tst_symbolsearch.moc"
