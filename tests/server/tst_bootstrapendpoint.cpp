#include "ServiceHarness.h"
#include "api/AnswerWriter.h"
#include "api/BootstrapEndpoint.h"
#include "api/ServiceHandlers.h"
#include "feeds/Catalogue.h"
#include "http/RequestHeaders.h"
#include "store/SqliteInstallStore.h"

#include <QRegularExpression>
#include <QTest>
#include <QUuid>

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace quayline::server;
using namespace quayline::server::testing;
using namespace std::chrono_literals;

namespace {

std::string newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

QStringList toQStringList(const std::vector<std::string>& ids)
{
    QStringList out;
    for (const std::string& id : ids) {
        out << QString::fromStdString(id);
    }
    return out;
}

// Wednesday, a trading day for every instrument.
const WallTime kNoon{std::chrono::sys_days{std::chrono::year{2024} / 6 / 12} + 12h};

// A feed whose prices the test moves, also within one second, as a live source's may.
class SettableFeed : public QuoteFeed {
public:
    FeedQuote quote(const std::string& instrumentID, WallTime now) const override
    {
        std::lock_guard lock(m_mutex);
        FeedQuote quote;
        quote.fetchedAt = now;
        quote.price = m_price + static_cast<double>(instrumentID.size());
        quote.previousClose = 9.5;
        quote.sourceName = "Settable";
        return quote;
    }
    void setPrice(double price)
    {
        std::lock_guard lock(m_mutex);
        m_price = price;
    }

private:
    mutable std::mutex m_mutex;
    double m_price = 10;
};

} // namespace

class TestBootstrapEndpoint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void settlesSelection_data();
    void settlesSelection();
    void assignsInstallIDWhenMissing();
    void answerCarriesCatalogueEntriesAndQuotes();
    void selectionSurvivesRestart();
    void refusesMissingOrUnknownTokens_data();
    void refusesMissingOrUnknownTokens();
    void rateLimitsEachInstall();
    void capsNewInstallsPerAddress();
    void expiresUnseenInstalls();
    void storageFailureAnswers500();
    void concurrentInstallsKeepTheirSelections();
    void sharedAnswersFollowTheFeed();
};

void TestBootstrapEndpoint::settlesSelection_data()
{
    QTest::addColumn<bool>("knownInstall");
    QTest::addColumn<bool>("sendHeader");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QStringList>("expected");

    const QStringList defaults = toQStringList(Catalogue::bundled().defaultSelection());
    const QString overlong = QStringLiteral("gold,") + QString(200, QLatin1Char('x'));

    QTest::newRow("new install without header gets the defaults") << false << false << QString() << defaults;
    QTest::newRow("known install without header has cleared its selection")
        << true << false << QString() << QStringList();
    QTest::newRow("header replaces the selection, in catalogue order")
        << true << true << QStringLiteral("btc,eurusd")
        << QStringList{QStringLiteral("eurusd"), QStringLiteral("btc")};
    QTest::newRow("new install with header takes the header")
        << false << true << QStringLiteral("spx") << QStringList{QStringLiteral("spx")};
    QTest::newRow("unknown ids dropped") << true << true << QStringLiteral("gold,nosuch,btc")
                                         << QStringList{QStringLiteral("gold"), QStringLiteral("btc")};
    QTest::newRow("empty items and spaces dropped")
        << true << true << QStringLiteral(",gold,, btc ,")
        << QStringList{QStringLiteral("gold"), QStringLiteral("btc")};
    QTest::newRow("overlong id dropped") << true << true << overlong << QStringList{QStringLiteral("gold")};
    QTest::newRow("repeated id kept once")
        << true << true << QStringLiteral("btc,btc") << QStringList{QStringLiteral("btc")};
    QTest::newRow("ids are case-sensitive")
        << true << true << QStringLiteral("GOLD,btc") << QStringList{QStringLiteral("btc")};
    QTest::newRow("only unknown ids empty the selection")
        << true << true << QStringLiteral("nosuch") << QStringList();
}

void TestBootstrapEndpoint::settlesSelection()
{
    QFETCH(bool, knownInstall);
    QFETCH(bool, sendHeader);
    QFETCH(QString, header);
    QFETCH(QStringList, expected);

    ServiceHarness service;
    const std::string installID = newId();
    if (knownInstall) {
        const auto first = service.bootstrap(installID, std::string("dax"));
        QVERIFY(first);
        QCOMPARE(first->status, 200);
    }

    const auto result = service.bootstrap(
        installID, sendHeader ? std::optional<std::string>(header.toStdString()) : std::nullopt);
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    const QJsonObject body = jsonObject(result->body);
    QCOMPARE(body.value(QStringLiteral("installId")).toString().toStdString(), installID);
    QCOMPARE(stringList(body.value(QStringLiteral("selectedInstrumentIds"))), expected);
    QCOMPARE(idsOf(body.value(QStringLiteral("instruments"))), expected);
    QCOMPARE(idsOf(body.value(QStringLiteral("quotes"))), expected);

    // What was answered is what was stored.
    SqliteInstallStore store(service.databasePath());
    const auto stored = store.selection(installID);
    QVERIFY(stored);
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    QCOMPARE(toQStringList(*stored), sortedExpected);
}

void TestBootstrapEndpoint::assignsInstallIDWhenMissing()
{
    ServiceHarness service;
    const QRegularExpression canonicalUuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));

    const auto first = service.bootstrap("");
    const auto second = service.bootstrap("");
    QVERIFY(first && second);
    QCOMPARE(first->status, 200);
    const QString assigned = jsonObject(first->body).value(QStringLiteral("installId")).toString();
    QVERIFY2(canonicalUuid.match(assigned).hasMatch(), qPrintable(assigned));
    QVERIFY(assigned != jsonObject(second->body).value(QStringLiteral("installId")).toString());
    QCOMPARE(stringList(jsonObject(first->body).value(QStringLiteral("selectedInstrumentIds"))),
             toQStringList(Catalogue::bundled().defaultSelection()));

    // The assigned id was registered: coming back with it and no selection is a known install clearing it.
    const auto again = service.bootstrap(assigned.toStdString());
    QVERIFY(again);
    QCOMPARE(stringList(jsonObject(again->body).value(QStringLiteral("selectedInstrumentIds"))),
             QStringList());
}

void TestBootstrapEndpoint::answerCarriesCatalogueEntriesAndQuotes()
{
    ServiceHarness service(
        [](ServiceOptions& options) {
            options.refreshSeconds = 123;
            options.unavailable = {"silver"};
        },
        [] { return kNoon; });

    const auto result = service.bootstrap(newId(), std::string("btc,gold,silver"));
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    QCOMPARE(result->header("Content-Type"), std::string("application/json"));
    const QJsonObject body = jsonObject(result->body);
    QVERIFY(body.value(QStringLiteral("nextClientRefreshSeconds")).isDouble());
    QCOMPARE(body.value(QStringLiteral("nextClientRefreshSeconds")).toDouble(), 123.0);

    const QStringList catalogueKeys = {QStringLiteral("id"),          QStringLiteral("symbol"),
                                       QStringLiteral("name"),        QStringLiteral("icon"),
                                       QStringLiteral("unit"),        QStringLiteral("category"),
                                       QStringLiteral("description"), QStringLiteral("provider")};
    const auto checkCatalogueKeys = [&](const QJsonObject& entry) {
        for (const QString& key : catalogueKeys) {
            QVERIFY2(entry.value(key).isString(), qPrintable(key));
        }
        QVERIFY(entry.value(QStringLiteral("enabledByDefault")).isBool());
    };
    for (const QJsonValue& instrument : body.value(QStringLiteral("instruments")).toArray()) {
        checkCatalogueKeys(instrument.toObject());
        QCOMPARE(instrument.toObject().size(), 9);
    }

    const QJsonArray quotes = body.value(QStringLiteral("quotes")).toArray();
    QCOMPARE(quotes.size(), 3);
    for (const QJsonValue& value : quotes) {
        const QJsonObject quote = value.toObject();
        const QString id = quote.value(QStringLiteral("id")).toString();
        checkCatalogueKeys(quote);
        QCOMPARE(quote.value(QStringLiteral("fetchedAt")).toString(), QStringLiteral("2024-06-12T12:00:00Z"));
        QVERIFY(quote.value(QStringLiteral("previousClose")).isDouble());
        if (id == QStringLiteral("silver")) {
            QVERIFY2(quote.contains(QStringLiteral("price")) && quote.value(QStringLiteral("price")).isNull(),
                     "an unavailable instrument is answered with a null price");
        } else {
            QVERIFY2(quote.value(QStringLiteral("price")).toDouble() > 0, qPrintable(id));
        }
    }
    // The catalogue entry of the quote and of the instrument list are the same entry.
    QCOMPARE(quotes.at(0).toObject().value(QStringLiteral("symbol")).toString(), QStringLiteral("XAU"));
}

void TestBootstrapEndpoint::selectionSurvivesRestart()
{
    ServiceHarness service;
    const std::string installID = newId();
    QCOMPARE(service.bootstrap(installID, std::string("gold,dax"))->status, 200);

    service.stop();
    service.start();

    {
        SqliteInstallStore store(service.databasePath());
        const auto stored = store.selection(installID);
        QVERIFY(stored);
        QCOMPARE(toQStringList(*stored), (QStringList{QStringLiteral("dax"), QStringLiteral("gold")}));
    }
    // Still known after the restart: no header means a cleared selection, not the defaults of a new install.
    const auto after = service.bootstrap(installID);
    QVERIFY(after);
    QCOMPARE(stringList(jsonObject(after->body).value(QStringLiteral("selectedInstrumentIds"))),
             QStringList());
}

void TestBootstrapEndpoint::refusesMissingOrUnknownTokens_data()
{
    QTest::addColumn<QString>("authorization"); // empty: header not sent
    QTest::addColumn<int>("expectedStatus");

    QTest::newRow("no Authorization header") << QString() << 403;
    QTest::newRow("configured token") << QStringLiteral("Bearer beta-token") << 200;
    QTest::newRow("scheme in lower case") << QStringLiteral("bearer alpha-token") << 200;
    QTest::newRow("built-in token once overridden")
        << QStringLiteral("Bearer %1").arg(QString::fromStdString(defaultToken())) << 403;
    QTest::newRow("token with extra characters") << QStringLiteral("Bearer alpha-token-x") << 403;
    QTest::newRow("token prefix") << QStringLiteral("Bearer alpha") << 403;
    QTest::newRow("other scheme") << QStringLiteral("Basic alpha-token") << 403;
    QTest::newRow("scheme without token") << QStringLiteral("Bearer ") << 400;
    QTest::newRow("two spaces before the token") << QStringLiteral("Bearer  alpha-token") << 400;
    QTest::newRow("token68 padding") << QStringLiteral("Bearer beta-token==") << 403;
}

void TestBootstrapEndpoint::refusesMissingOrUnknownTokens()
{
    QFETCH(QString, authorization);
    QFETCH(int, expectedStatus);

    ServiceHarness service([](ServiceOptions& options) { options.tokens = {"alpha-token", "beta-token"}; });
    Headers headers = {{"X-Peltra-Install-Id", newId()}};
    if (!authorization.isEmpty()) {
        headers.emplace("Authorization", authorization.toStdString());
    }
    for (const char* path : {"/api/v1/app/bootstrap", "/api/v1/app/symbol-search?q=gold"}) {
        const auto result = service.client().get(path, headers);
        QVERIFY(result);
        QCOMPARE(result->status, expectedStatus);
        if (expectedStatus == 403) {
            const QJsonValue message = jsonObject(result->body).value(QStringLiteral("message"));
            QVERIFY(message.isString() && !message.toString().isEmpty());
        }
    }
}

void TestBootstrapEndpoint::rateLimitsEachInstall()
{
    ServiceHarness service([](ServiceOptions& options) {
        options.rateLimitRequests = 3;
        options.rateLimitWindow = std::chrono::seconds(60);
    });
    const std::string limited = newId();
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(service.bootstrap(limited, std::string("gold"))->status, 200);
    }

    const auto refused = service.bootstrap(limited, std::string("btc"));
    QVERIFY(refused);
    QCOMPARE(refused->status, 429);
    const QJsonValue retryAfter = jsonObject(refused->body).value(QStringLiteral("retryAfterSeconds"));
    QVERIFY(retryAfter.isDouble());
    QVERIFY2(retryAfter.toDouble() >= 1 && retryAfter.toDouble() <= 60,
             qPrintable(QString::number(retryAfter.toDouble())));
    QCOMPARE(refused->header("Retry-After"), std::to_string(retryAfter.toInt()));

    // A refused request changes nothing, and other installs are not affected.
    SqliteInstallStore store(service.databasePath());
    QCOMPARE(toQStringList(*store.selection(limited)), QStringList{QStringLiteral("gold")});
    QCOMPARE(service.bootstrap(newId())->status, 200);

    // Requests without an install id cannot register installs without bound: they share their address's
    // limit.
    const std::size_t installs = store.installCount();
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(service.bootstrap("")->status, 200);
    }
    QCOMPARE(service.bootstrap("")->status, 429);
    QCOMPARE(store.installCount(), installs + 3);
}

void TestBootstrapEndpoint::capsNewInstallsPerAddress()
{
    ServiceHarness service([](ServiceOptions& options) {
        options.rateLimitRequests = 0;
        options.newInstallLimit = 3;
        options.newInstallWindow = std::chrono::seconds(3600);
    });
    const std::string known = newId();
    QCOMPARE(service.bootstrap(known)->status, 200);
    QCOMPARE(service.bootstrap(newId())->status, 200);
    QCOMPARE(service.bootstrap("")->status, 200); // an assigned id counts as well

    SqliteInstallStore store(service.databasePath());
    const std::size_t installs = store.installCount();
    for (const std::string& id : {newId(), std::string()}) {
        const auto refused = service.bootstrap(id, std::string("gold"));
        QVERIFY(refused);
        QCOMPARE(refused->status, 429);
        const QJsonObject body = jsonObject(refused->body);
        QVERIFY(body.value(QStringLiteral("retryAfterSeconds")).toInt() >= 1);
        QVERIFY(!body.value(QStringLiteral("message")).toString().isEmpty());
    }
    QCOMPARE(store.installCount(), installs);

    // Known installs from the same address are served as before.
    const auto again = service.bootstrap(known, std::string("btc"));
    QVERIFY(again);
    QCOMPARE(again->status, 200);
}

void TestBootstrapEndpoint::expiresUnseenInstalls()
{
    auto now = std::make_shared<WallTime>(kNoon);
    ServiceHarness service([](ServiceOptions& options) { options.installExpiryDays = 30; },
                           [now] { return *now; });
    const std::string dormant = newId();
    const std::string active = newId();
    QCOMPARE(service.bootstrap(dormant, std::string("gold"))->status, 200);
    QCOMPARE(service.bootstrap(active, std::string("btc"))->status, 200);

    *now = kNoon + std::chrono::days(20);
    QCOMPARE(service.bootstrap(active)->status, 200); // seen again; clears its selection
    *now = kNoon + std::chrono::days(45);
    service.stop();
    service.start(); // expiry runs at start and then hourly

    SqliteInstallStore store(service.databasePath());
    QVERIFY(!store.selection(dormant));
    QVERIFY(store.selection(active));
    QCOMPARE(store.installCount(), std::size_t{1});

    // While running, an hour later the active one goes too once unseen for long enough.
    *now = kNoon + std::chrono::days(51) + std::chrono::hours(2);
    const std::string fresh = newId();
    QCOMPARE(service.bootstrap(fresh)->status, 200);
    QVERIFY(!store.selection(active));
    QVERIFY(store.selection(fresh));
}

void TestBootstrapEndpoint::storageFailureAnswers500()
{
    ServiceHarness service;
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(service.databasePath().c_str(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "DROP TABLE selections", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    const auto result = service.bootstrap(newId(), std::string("gold"));
    QVERIFY(result);
    QCOMPARE(result->status, 500);
    QVERIFY(!jsonObject(result->body).value(QStringLiteral("message")).toString().isEmpty());
    QVERIFY2(result->body.find("selections") == std::string::npos,
             "database details stay in the service log");

    // The service keeps serving what does not need the database.
    const auto search = service.client().get("/api/v1/app/symbol-search?q=gold", service.appHeaders(newId()));
    QVERIFY(search);
    QCOMPARE(search->status, 200);
}

void TestBootstrapEndpoint::concurrentInstallsKeepTheirSelections()
{
    ServiceHarness service;
    const std::vector<std::string> all = {"gold", "silver", "copper", "wti", "spx", "dax", "eurusd", "btc"};
    constexpr int kInstalls = 8;
    constexpr int kRequestsEach = 26;
    std::vector<std::string> installIDs;
    for (int i = 0; i < kInstalls; ++i) {
        installIDs.push_back(newId());
    }

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kInstalls; ++i) {
        threads.emplace_back([&, i] {
            auto client = service.client();
            for (int n = 0; n < kRequestsEach; ++n) {
                // Each install alternates between two selections of its own and ends on the second.
                const std::string selection = (n % 2 == 0)
                                                  ? all[static_cast<std::size_t>(i)]
                                                  : all[static_cast<std::size_t>(i)] + "," +
                                                        all[static_cast<std::size_t>((i + 1) % kInstalls)];
                const auto result =
                    client.get("/api/v1/app/bootstrap",
                               service.appHeaders(installIDs[static_cast<std::size_t>(i)], selection));
                if (!result || result->status != 200) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    QCOMPARE(failures.load(), 0);

    SqliteInstallStore store(service.databasePath());
    for (int i = 0; i < kInstalls; ++i) {
        QStringList expected = {QString::fromStdString(all[static_cast<std::size_t>(i)]),
                                QString::fromStdString(all[static_cast<std::size_t>((i + 1) % kInstalls)])};
        expected.sort();
        QCOMPARE(toQStringList(*store.selection(installIDs[static_cast<std::size_t>(i)])), expected);
    }
}

// Installs with the same selection share the text of its quotes while the feed's quotes stay the same;
// every answer is byte for byte what writing it afresh gives, with the install's own id.
void TestBootstrapEndpoint::sharedAnswersFollowTheFeed()
{
    ServiceOptions options;
    options.databasePath = ":memory:";
    const Catalogue catalogue = Catalogue::bundled();
    const AnswerWriter::CatalogueText catalogueText(catalogue);
    const auto feed = std::make_shared<SettableFeed>();
    std::atomic<WallTime> now{kNoon};
    ServiceHandlers handlers(
        options, feed, catalogue, [&] { return now.load(); }, "http://127.0.0.1");

    struct Step {
        const char* install;
        const char* selection;
        WallTime time;
        double price;
    };
    const std::vector<Step> steps = {
        {"INSTALL-A", "gold,btc", kNoon, 10},     {"INSTALL-B", "gold,btc", kNoon, 10},
        {"INSTALL-A", "gold,btc", kNoon, 11},     {"INSTALL-B", "gold,btc", kNoon + 1s, 11},
        {"INSTALL-C", "btc", kNoon + 1s, 11},     {"INSTALL-A", "gold,btc", kNoon, 11},
        {"INSTALL-B", "gold,btc,spx", kNoon, 11}, {"INSTALL-A", "gold,btc", kNoon, 11},
    };
    for (const Step& step : steps) {
        now = step.time;
        feed->setPrice(step.price);
        HttpRequest request;
        request.method = "GET";
        request.path = "/api/v1/app/bootstrap";
        request.remoteAddress = "127.0.0.1";
        request.headers = {{"Authorization", "Bearer " + defaultToken()},
                           {"X-Peltra-Install-Id", step.install},
                           {"X-Peltra-Selected-Instruments", step.selection}};
        const HttpResponse response = handlers.handle(request);
        QCOMPARE(response.status, 200);

        const std::vector<std::string> selection = parseSelection(step.selection, catalogue).ids;
        const std::string expected =
            AnswerWriter::bootstrap(catalogue, catalogueText, options.refreshSeconds, step.install, selection,
                                    feed->quotes(selection, step.time));
        QCOMPARE(response.body, expected);
    }
}

QTEST_GUILESS_MAIN(TestBootstrapEndpoint)
#include "tst_bootstrapendpoint.moc"
