/*
 * Tests the update check from version ordering up to the controller. It covers VersionOrder's
 * ordering and build parsing, the request UpdateChecker sends and the answers it rejects, and
 * exact decoding of UpdateResponse. UpdateController's manual and automatic checks run against a
 * LocalHttpServer, using a ManualClock and temporary preferences that the tests read back to see
 * which check times were stored. The controller's start and quit hooks abort the run, so no test
 * may reach an install.
 */
#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "net/AppError.h"
#include "platform/PlatformPaths.h"
#include "platform/SystemTools.h"
#include "state/StoredUpdateCheckHistory.h"
#include "update/UpdateChecker.h"
#include "update/UpdateController.h"
#include "update/UpdateResponse.h"
#include "update/VersionOrder.h"

#include <QSignalSpy>
#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// Tests build malformed answers by text replacement on this body: replacing "}" appends a member,
// and replacing "21" or "\"1.3\"" retypes the build or the version; neither text appears anywhere
// else in the body.
QByteArray updateBody(const QString& version, qint64 build)
{
    return u"{\"latestVersion\":\"%1\",\"latestBuild\":%2,"
           "\"downloadUrl\":\"https://updates.example/Quayline.tar.gz\","
           "\"checksumUrl\":\"https://updates.example/Quayline.tar.gz.sha256\"}"_s.arg(version)
               .arg(build)
               .toUtf8();
}

// A null QString becomes nullopt, so a data row holding QString() models a build that states no
// version or build, while an empty but non-null string stays a value.
std::optional<QString> optionalText(const QString& text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

// An update flow whose bundle is outside every install root, so a newer build is only offered. The
// check times are kept in `preferences`.
UpdateControllerDependencies controllerDependencies(const TemporaryPreferences& preferences,
                                                    const LocalHttpServer& server, const ManualClock& clock,
                                                    const QString& version = u"1.2"_s,
                                                    const QString& build = u"20"_s)
{
    UpdateControllerDependencies dependencies;
    dependencies.environment = environmentWith({});
    dependencies.clock = clock.clock();
    // The lambda captures the server's URL once, so every check the controller makes goes to this
    // server.
    dependencies.serviceBaseURL = [url = server.baseURL()] {
        return url;
    };
    // History is kept in the same temporary preferences that lastManualCheckAt and
    // AppSettingsStore read back later, so the tests see what the controller stored.
    dependencies.history = std::make_shared<StoredUpdateCheckHistory>(preferences.open());
    // The check and the install share one pair of limits, 2 s and 4 s.
    const HttpTimeouts quick{std::chrono::milliseconds(2000), std::chrono::milliseconds(4000)};
    dependencies.checkTimeouts = quick;
    dependencies.installTimeouts = quick;
    dependencies.identity.version = optionalText(version);
    dependencies.identity.build = optionalText(build);
    dependencies.identity.bundleIdentifier = u"app.quayline"_s;
    dependencies.identity.bundlePath = u"/tmp/Downloads/Quayline.app"_s;
    // Both hooks call qFatal, so a test that reaches a launch or a quit aborts the whole run
    // instead of starting a process.
    dependencies.install.startDetached = [](const QString&, const QStringList&) {
        qFatal("nothing may be started");
        return false;
    };
    dependencies.install.quitApplication = [] {
        qFatal("the application may not quit");
    };
    return dependencies;
}

std::unique_ptr<UpdateController> makeController(const TemporaryPreferences& preferences,
                                                 const LocalHttpServer& server, const ManualClock& clock,
                                                 const QString& version = u"1.2"_s,
                                                 const QString& build = u"20"_s)
{
    return std::make_unique<UpdateController>(
        controllerDependencies(preferences, server, clock, version, build));
}

// A fresh AppSettingsStore over the same preferences reads what the controller wrote.
std::optional<QDateTime> lastManualCheckAt(const TemporaryPreferences& preferences)
{
    return AppSettingsStore(preferences.open()).lastManualUpdateCheckAt();
}

// Both messages use U+2019 as the apostrophe, and the tests compare text exactly, so a plain
// apostrophe would not match.
const QString upToDate = u"You\u2019re up to date."_s;
const QString checkFailed = u"Couldn\u2019t check for updates right now. Try again later."_s;
} // namespace

class TestUpdateCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void versionOrder_data();
    void versionOrder();
    void buildParsing_data();
    void buildParsing();
    void requestCarriesOnlyPlatformVersionAndBuild();
    void fetchFailures_data();
    void fetchFailures();
    void buildIsDecodedExactly();
    void manualCheckOutcomes_data();
    void manualCheckOutcomes();
    void automaticCheckThrottle_data();
    void automaticCheckThrottle();
    void automaticCheckReportsNothing_data();
    void automaticCheckReportsNothing();
    void manualCooldown();
    void systemPackagesOnlyAnnounce();
};

// Rows show that the build is compared first and the version only breaks a tie, and that versions
// compare digit runs as numbers and letters without case.
void TestUpdateCheck::versionOrder_data()
{
    QTest::addColumn<QString>("installedVersion");
    QTest::addColumn<qint64>("installedBuild");
    QTest::addColumn<QString>("offeredVersion");
    QTest::addColumn<qint64>("offeredBuild");
    QTest::addColumn<bool>("newer");

    QTest::newRow("1.10 after 1.9 at the same build") << u"1.9"_s << 20LL << u"1.10"_s << 20LL << true;
    QTest::newRow("same version and build") << u"1.2"_s << 20LL << u"1.2"_s << 20LL << false;
    QTest::newRow("older version at the same build") << u"1.10"_s << 20LL << u"1.9"_s << 20LL << false;
    // The offered build 20 is below the installed 21, so 3.0 is not newer even though its version
    // is higher.
    QTest::newRow("smaller build, higher version") << u"2.0"_s << 21LL << u"3.0"_s << 20LL << false;
    // Build 22 beats 21 although version 1.0 is below 2.0.
    QTest::newRow("higher build, lower version") << u"2.0"_s << 21LL << u"1.0"_s << 22LL << true;
    QTest::newRow("letter case ignored") << u"1.2.0-rc"_s << 5LL << u"1.2.0-RC"_s << 5LL << false;
    QTest::newRow("letters compared without case") << u"1.2.0-a"_s << 5LL << u"1.2.0-B"_s << 5LL << true;
    // Both digit runs exceed the qint64 maximum, yet the 21-digit run still ranks above the
    // 20-digit run of nines, so the runs cannot be compared as 64-bit integers.
    QTest::newRow("digit runs beyond 64 bits")
        << u"1.99999999999999999999"_s << 1LL << u"1.100000000000000000000"_s << 1LL << true;
    // "01" and "1" compare equal, so with equal builds the offer is not newer.
    QTest::newRow("leading zeros do not count") << u"1.1"_s << 1LL << u"1.01"_s << 1LL << false;
    QTest::newRow("longer version after its prefix") << u"1.2"_s << 1LL << u"1.2.1"_s << 1LL << true;
    // "0" at build 0 is what the controller sends for a build that states neither value, as the
    // developer-build row below shows.
    QTest::newRow("no version in the build") << u"0"_s << 0LL << u"0.1"_s << 1LL << true;
}

void TestUpdateCheck::versionOrder()
{
    QFETCH(QString, installedVersion);
    QFETCH(qint64, installedBuild);
    QFETCH(QString, offeredVersion);
    QFETCH(qint64, offeredBuild);
    QFETCH(bool, newer);
    // Offered build and version come first, installed ones second.
    QCOMPARE(VersionOrder::isNewer(offeredBuild, offeredVersion, installedBuild, installedVersion), newer);
}

// Only an optional sign followed by ASCII digits parses; any other text, including a value past
// the qint64 range, gives 0 rather than an error.
void TestUpdateCheck::buildParsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("build");

    QTest::newRow("digits") << u"37"_s << 37LL;
    QTest::newRow("plus sign") << u"+5"_s << 5LL;
    QTest::newRow("minus sign") << u"-3"_s << -3LL;
    QTest::newRow("trailing letter") << u"12a"_s << 0LL;
    QTest::newRow("empty") << u""_s << 0LL;
    QTest::newRow("lone sign") << u"-"_s << 0LL;
    QTest::newRow("leading space") << u" 5"_s << 0LL;
    QTest::newRow("largest") << u"9223372036854775807"_s << std::numeric_limits<qint64>::max();
    // One past the qint64 maximum of the row above, so it overflows and gives 0.
    QTest::newRow("overflow") << u"9223372036854775808"_s << 0LL;
    // U+0661 is the Arabic-Indic digit one, which Unicode counts as a digit; it still gives 0.
    QTest::newRow("non-ASCII digit") << u"\u0661"_s << 0LL;
}

void TestUpdateCheck::buildParsing()
{
    QFETCH(QString, text);
    QFETCH(qint64, build);
    QCOMPARE(VersionOrder::parseBuild(text), build);
}

void TestUpdateCheck::requestCarriesOnlyPlatformVersionAndBuild()
{
    LocalHttpServer server;
    server.respondWith({200, updateBody(u"1.3"_s, 21)});
    UpdateChecker checker(HttpTimeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(4000)});
    QUrl base = server.baseURL();
    // The trailing slash keeps "/service/" in the target, and the endpoint path is appended
    // beneath it.
    base.setPath(u"/service/"_s);

    // The expected target shows the space sent as %20 and '+' as %2B, so the '+' is not read back
    // as a space; the negative build -3 is sent unchanged.
    const std::optional<UpdateResponse> response = runTask(checker.fetchUpdate(base, u"1.2 beta+1"_s, -3));
    QVERIFY(response);
    QCOMPARE(response->latestVersion, u"1.3"_s);
    QCOMPARE(response->latestBuild, 21);

    // Exactly one request is made, and its headers carry nothing that identifies the application.
    QCOMPARE(server.requests().size(), 1);
    const LocalHttpServer::Request& request = server.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, "/service/api/v1/app/update?platform=" + PlatformPaths::platformName().toUtf8() +
                                 "&version=1.2%20beta%2B1&build=-3");
    // None of the application's own headers.
    for (const QByteArray& name : request.headers.keys())
        QVERIFY2(name != "authorization" && !name.startsWith("x-"), name.constData());
    QVERIFY(!request.header("user-agent").contains("Quayline"));
}

// The failure column names the exception expected: "bad server response" for a TransportError on a
// non-success status, whatever the body, and "decoding" for a DecodingError on a 200 answer whose
// body does not decode.
void TestUpdateCheck::fetchFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("failure");

    QTest::newRow("server error") << 500 << updateBody(u"1.3"_s, 21) << u"bad server response"_s;
    QTest::newRow("forbidden") << 403 << QByteArray("<html>no</html>") << u"bad server response"_s;
    // An archive size of 0 is rejected, not read as unknown.
    QTest::newRow("archive size zero")
        << 200 << updateBody(u"1.3"_s, 21).replace("}", ",\"archiveSize\":0}") << u"decoding"_s;
    QTest::newRow("archive size as text")
        << 200 << updateBody(u"1.3"_s, 21).replace("}", ",\"archiveSize\":\"9\"}") << u"decoding"_s;
    // This body lacks checksumUrl.
    QTest::newRow("missing key")
        << 200 << QByteArray(R"({"latestVersion":"1","latestBuild":2,"downloadUrl":"https://a/b"})")
        << u"decoding"_s;
    QTest::newRow("build as text") << 200 << updateBody(u"1.3"_s, 21).replace("21", "\"21\"")
                                   << u"decoding"_s;
    QTest::newRow("fractional build")
        << 200 << updateBody(u"1.3"_s, 21).replace("21", "21.5") << u"decoding"_s;
    QTest::newRow("version as number")
        << 200 << updateBody(u"1.3"_s, 21).replace("\"1.3\"", "1.3") << u"decoding"_s;
    // A download URL with the file scheme is refused while decoding, before anything is fetched.
    QTest::newRow("download from a local file")
        << 200
        << updateBody(u"1.3"_s, 21)
               .replace("https://updates.example/Quayline.tar.gz\"", "file:///etc/passwd\"")
        << u"decoding"_s;
    QTest::newRow("not JSON") << 200 << QByteArray("latest") << u"decoding"_s;
}

// Each catch compares the failure name with the branch it reached, so an error of the other kind
// fails the comparison; any other exception type leaves the test.
void TestUpdateCheck::fetchFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, failure);
    LocalHttpServer server;
    server.respondWith({status, body});
    UpdateChecker checker(HttpTimeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(4000)});
    try {
        runTask(checker.fetchUpdate(server.baseURL(), u"1.2"_s, 20));
        QFAIL("the fetch succeeded");
    } catch (const TransportError& error) {
        QCOMPARE(u"bad server response"_s, failure);
        QCOMPARE(error.kind(), TransportError::Kind::BadServerResponse);
    } catch (const DecodingError&) {
        QCOMPARE(u"decoding"_s, failure);
    }
}

void TestUpdateCheck::buildIsDecodedExactly()
{
    // 2^53 + 1 is the first integer a double cannot hold.
    const UpdateResponse response = UpdateResponse::decode(updateBody(u"9"_s, 9007199254740993LL));
    QCOMPARE(response.latestBuild, 9007199254740993LL);
    QCOMPARE(response.archiveSize, std::nullopt);
    // 5000000000 is above 2^32 and is kept exactly as a 64-bit size, while the first response,
    // which has no archiveSize, gave nullopt.
    QCOMPARE(UpdateResponse::decode(updateBody(u"9"_s, 9).replace("}", ",\"archiveSize\":5000000000}"))
                 .archiveSize,
             std::optional<qint64>(5000000000LL));
    QCOMPARE(response.downloadUrl, QUrl(u"https://updates.example/Quayline.tar.gz"_s));
    QCOMPARE(response.checksumUrl, QUrl(u"https://updates.example/Quayline.tar.gz.sha256"_s));
}

// sentQuery is the expected tail of the request target, after the platform parameter.
void TestUpdateCheck::manualCheckOutcomes_data()
{
    QTest::addColumn<QString>("installedVersion"); // null: the build does not say
    QTest::addColumn<QString>("installedBuild");
    QTest::addColumn<QByteArray>("sentQuery");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("offered");

    // The install location is named as the platform's rule says.
    const QString available =
        SystemTools::current().installLocation == SystemTools::InstallLocation::OptOrHomeApplications
            ? u"Update 1.10 is available. Install Quayline under /opt/ or ~/Applications/ to update automatically."_s
            : u"Update 1.10 is available. Install Quayline in Applications to update automatically."_s;
    // 1.10 beats 1.9 at the same build. The bundle lies outside every install root, so the update
    // is only announced and its download URL is offered.
    QTest::newRow("newer version") << u"1.9"_s << u"20"_s << QByteArray("version=1.9&build=20") << 200
                                   << updateBody(u"1.10"_s, 20) << available << true;
    QTest::newRow("same build") << u"1.2"_s << u"20"_s << QByteArray("version=1.2&build=20") << 200
                                << updateBody(u"1.2"_s, 20) << upToDate << false;
    // The offered build 20 is below the installed 21, so this is up to date despite version 3.0.
    QTest::newRow("older build") << u"2.0"_s << u"21"_s << QByteArray("version=2.0&build=21") << 200
                                 << updateBody(u"3.0"_s, 20) << upToDate << false;
    // "12a" parses to 0 and is sent as build=0, so build 1 of the same version 1.10 counts as
    // newer.
    QTest::newRow("build 12a counts as 0") << u"1.10"_s << u"12a"_s << QByteArray("version=1.10&build=0")
                                           << 200 << updateBody(u"1.10"_s, 1) << available << true;
    // Null version and build are sent as version=0&build=0.
    QTest::newRow("developer build") << QString() << QString() << QByteArray("version=0&build=0") << 200
                                     << updateBody(u"1.10"_s, 1) << available << true;
    // A 500 is a failed check: it logs a warning and shows checkFailed.
    QTest::newRow("server error") << u"1.2"_s << u"20"_s << QByteArray("version=1.2&build=20") << 500
                                  << QByteArray() << checkFailed << false;
    // The service answers 404 while no build is published: the running one is the newest.
    QTest::newRow("nothing published")
        << u"1.2"_s << u"20"_s << QByteArray("version=1.2&build=20") << 404
        << QByteArray(R"({"message":"No release is published for linux."})") << upToDate << false;
    // This second wording of the service's 404 also means nothing is published.
    QTest::newRow("no release for this platform")
        << u"1.2"_s << u"20"_s << QByteArray("version=1.2&build=20") << 404
        << QByteArray(R"({"message":"There are no releases for this platform."})") << upToDate << false;
    // Any other 404 is a wrong address, a proxy's page or another service: nothing is known.
    QTest::newRow("404 of an unknown path")
        << u"1.2"_s << u"20"_s << QByteArray("version=1.2&build=20") << 404
        << QByteArray(R"({"message":"Not found."})") << checkFailed << false;
    QTest::newRow("404 page of a proxy")
        << u"1.2"_s << u"20"_s << QByteArray("version=1.2&build=20") << 404
        << QByteArray("<html><body>Not Found</body></html>") << checkFailed << false;
    QTest::newRow("404 without a body") << u"1.2"_s << u"20"_s << QByteArray("version=1.2&build=20") << 404
                                        << QByteArray() << checkFailed << false;
    // A 404 message naming another platform does not count as nothing published for this one.
    QTest::newRow("404 naming another platform")
        << u"1.2"_s << u"20"_s << QByteArray("version=1.2&build=20") << 404
        << QByteArray(R"({"message":"No release is published for macos."})") << checkFailed << false;
    // The words only count in the "message" member.
    QTest::newRow("404 with the words in another member")
        << u"1.2"_s << u"20"_s << QByteArray("version=1.2&build=20") << 404
        << QByteArray(R"({"error":"No release is published for linux."})") << checkFailed << false;
    // An empty object answered with 200 fails decoding, which counts as a failed check.
    QTest::newRow("unreadable answer") << u"1.2"_s << u"20"_s << QByteArray("version=1.2&build=20") << 200
                                       << QByteArray("{}") << checkFailed << false;
}

void TestUpdateCheck::manualCheckOutcomes()
{
    QFETCH(QString, installedVersion);
    QFETCH(QString, installedBuild);
    QFETCH(QByteArray, sentQuery);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(bool, offered);

    LocalHttpServer server;
    server.respondWith({status, body});
    TemporaryPreferences preferences;
    ManualClock clock;
    auto updates = makeController(preferences, server, clock, installedVersion, installedBuild);

    // Each change of the checking flag is recorded, so a check must turn it on exactly once and
    // off exactly once.
    QList<bool> checking;
    connect(updates.get(), &UpdateController::isCheckingForUpdatesChanged, this,
            [&] { checking.append(updates->isCheckingForUpdates()); });
    QStringList messages;
    connect(updates.get(), &UpdateController::updateMessageChanged, this,
            [&] { messages.append(updates->updateMessage().value_or(QString())); });
    // A failed check logs a warning beginning "Quayline update check failed: "; ignoreMessage
    // expects that warning and keeps it out of the output.
    if (message == checkFailed)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Quayline update check failed: "_s));

    runTask(updates->checkForUpdatesManually());

    QCOMPARE(server.requests().size(), 1);
    // The query ends with the version and build, so checking the tail also checks how they were
    // derived.
    QVERIFY(server.requests().first().target.endsWith("&" + sentQuery));
    QCOMPARE(checking, (QList<bool>{true, false}));
    QCOMPARE(messages.first(), u"Checking for an update..."_s);
    QCOMPARE(updates->updateMessage(), std::optional<QString>(message));
    // A download URL and a pending update exist only when a newer build was offered.
    QCOMPARE(updates->updateDownloadURL().has_value(), offered);
    QCOMPARE(updates->pendingUpdate() != nullptr, offered);
    // The manual check time is stored in every row, failures included, at the clock's current
    // time.
    QCOMPARE(lastManualCheckAt(preferences), std::optional<QDateTime>(*clock.now));
    QVERIFY(!updates->isInstallingUpdate());
}

void TestUpdateCheck::automaticCheckThrottle_data()
{
    // storedOffsetSeconds is negative for a time in the past; "stored" chooses whether any time is
    // written at all.
    QTest::addColumn<bool>("stored");
    QTest::addColumn<qint64>("storedOffsetSeconds"); // stored time minus now
    QTest::addColumn<bool>("checks");

    QTest::newRow("never checked") << false << 0LL << true;
    // 23 hours since the last check is within the day, so nothing is requested.
    QTest::newRow("23 hours ago") << true << -23 * 3600LL << false;
    // Exactly 24 hours is enough, so the day limit is inclusive.
    QTest::newRow("24 hours ago") << true << -24 * 3600LL << true;
    // The clock was set back: the stored time is ahead, and counts until a day after it.
    QTest::newRow("stored time 2 hours ahead") << true << 2 * 3600LL << false;
}

void TestUpdateCheck::automaticCheckThrottle()
{
    QFETCH(bool, stored);
    QFETCH(qint64, storedOffsetSeconds);
    QFETCH(bool, checks);

    TemporaryPreferences preferences;
    ManualClock clock;
    const QDateTime storedAt = clock.now->addSecs(storedOffsetSeconds);
    // The time is written and synced before the controller is built, so the controller starts with
    // it already in the preferences.
    if (stored) {
        AppSettingsStore store(preferences.open());
        store.setLastAutomaticUpdateCheckAt(storedAt);
        store.sync();
    }
    LocalHttpServer server;
    // The time must already be stored when the request arrives.
    std::optional<QDateTime> storedWhenAsked;
    server.setHandler([&](const LocalHttpServer::Request&) {
        storedWhenAsked = AppSettingsStore(preferences.open()).lastAutomaticUpdateCheckAt();
        return LocalHttpServer::Response{200, updateBody(u"1.2"_s, 20)};
    });
    auto updates = makeController(preferences, server, clock);

    runTask(updates->checkForUpdatesAutomaticallyIfNeeded());

    QCOMPARE(server.requests().size(), checks ? 1 : 0);
    if (checks)
        QCOMPARE(storedWhenAsked, std::optional<QDateTime>(*clock.now));
    // After the run the stored time is now if a check was made, and otherwise the earlier value
    // unchanged, or still absent.
    QCOMPARE(AppSettingsStore(preferences.open()).lastAutomaticUpdateCheckAt(),
             checks ? std::optional<QDateTime>(*clock.now)
                    : (stored ? std::optional<QDateTime>(storedAt) : std::nullopt));
}

// Each row ends differently (up to date, server error, unreadable answer), yet none may show a
// message.
void TestUpdateCheck::automaticCheckReportsNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("up to date") << 200 << updateBody(u"1.2"_s, 20);
    QTest::newRow("server error") << 500 << QByteArray();
    QTest::newRow("unreadable answer") << 200 << QByteArray("[]");
}

void TestUpdateCheck::automaticCheckReportsNothing()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    LocalHttpServer server;
    server.respondWith({status, body});
    TemporaryPreferences preferences;
    ManualClock clock;
    auto updates = makeController(preferences, server, clock);
    // failOnWarning turns an "update check failed" warning into a test failure, so a failing
    // automatic check must stay silent, unlike the manual one.
    QTest::failOnWarning(QRegularExpression(u"update check failed"_s));

    runTask(updates->checkForUpdatesAutomaticallyIfNeeded());

    QCOMPARE(server.requests().size(), 1);
    // Even an up-to-date answer leaves no message after an automatic check.
    QCOMPARE(updates->updateMessage(), std::nullopt);
    QCOMPARE(updates->updateDownloadURL(), std::nullopt);
    QVERIFY(!updates->isCheckingForUpdates());
    // The manual cooldown is not started by the automatic check.
    QVERIFY(updates->canCheckForUpdatesManually());
}

void TestUpdateCheck::manualCooldown()
{
    LocalHttpServer server;
    server.respondWith({200, updateBody(u"1.3"_s, 21)});
    TemporaryPreferences preferences;
    ManualClock clock;
    auto updates = makeController(preferences, server, clock);
    const QDateTime firstCheck = *clock.now;

    runTask(updates->checkForUpdatesManually());
    QCOMPARE(server.requests().size(), 1);
    const std::optional<QUrl> offered = updates->updateDownloadURL();
    QVERIFY(offered);

    // 59 minutes after the first check is still within the one-hour cooldown.
    clock.advance(59 * 60 * 1000);
    QVERIFY(!updates->canCheckForUpdatesManually());
    // The next manual check becomes available 3600 s after the first one.
    QCOMPARE(updates->manualUpdateCheckAvailableAt(), std::optional<QDateTime>(firstCheck.addSecs(3600)));
    // The refused check never reaches the server; the request count stays at 1 and the message
    // names when to try again.
    runTask(updates->checkForUpdatesManually());
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(updates->updateMessage(),
             std::optional<QString>(u"Try again after "_s +
                                    UpdateController::updateTimeText(firstCheck.addSecs(3600)) + u'.'));
    // A refused check leaves the stored manual check time at the first check.
    QCOMPARE(lastManualCheckAt(preferences), std::optional<QDateTime>(firstCheck));

    // At exactly one hour a check runs; a failing server leaves the offered download as it was.
    clock.advance(60 * 1000);
    QVERIFY(updates->canCheckForUpdatesManually());
    QCOMPARE(updates->manualUpdateCheckAvailableAt(), std::nullopt);
    // From here the server fails, so the second check logs the failure warning.
    server.respondWith({500, QByteArray()});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Quayline update check failed: "_s));
    runTask(updates->checkForUpdatesManually());
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(updates->updateMessage(), std::optional<QString>(checkFailed));
    // The download offered by the first check survives a later failed check.
    QCOMPARE(updates->updateDownloadURL(), offered);
}

void TestUpdateCheck::systemPackagesOnlyAnnounce()
{
    // A copy installed by the system's package manager tells about a newer version and never
    // replaces itself.
    LocalHttpServer server;
    // Build 30 against the installed 20, so the answer is newer.
    server.respondWith({200, updateBody(u"1.10"_s, 30)});
    TemporaryPreferences preferences;
    ManualClock clock;
    UpdateControllerDependencies dependencies =
        controllerDependencies(preferences, server, clock, u"1.9"_s, u"20"_s);
    // In a folder the installer could otherwise replace: being a package is what holds it back.
    dependencies.identity.bundlePath = u"/usr/bin"_s;
    // The package flag is what marks this copy as installed by the system.
    dependencies.identity.isManagedBySystemPackages = true;
    // These three tool settings put /usr/bin under an install root, clear the bundle name list and
    // drop the writable-parent requirement.
    dependencies.install.tools.installRoots = {u"/usr/"_s};
    dependencies.install.tools.installableBundleNames.clear();
    dependencies.install.tools.requiresWritableParent = false;
    UpdateController updates(std::move(dependencies));
    // The controller reports package updates from the identity alone, before any check has run.
    QVERIFY(updates.updatesComeFromSystemPackages());

    runTask(updates.checkForUpdatesManually());
    QCOMPARE(updates.updateMessage(),
             std::optional<QString>(u"Update 1.10 is available from your system\u2019s package manager."_s));
    // Nothing to download by hand and nothing downloaded: only the update check was asked.
    QVERIFY(!updates.updateDownloadURL().has_value());
    QVERIFY(!updates.isInstallingUpdate());
    // One request in all, the check itself; nothing was downloaded.
    QCOMPARE(server.requests().size(), 1);
}

QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
