/*
 * Drives the UpdatesTab widget against a LocalHttpServer and checks what its labels and buttons
 * show at each stage of a manual update check and install. makeTab builds an AppState whose
 * dependencies point at the server, a ManualClock, a temporary home holding an app bundle
 * directory, and an install whose process launch returns false and whose quit does nothing. Each
 * test clicks buttons, waits on the AppState's update state, and reads widgets by object name. A
 * download offered after a failed install reaches openUrl through a QDesktopServices handler
 * installed by the test.
 */
#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "platform/SystemTools.h"
#include "settings/UpdatesTab.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// A service whose update endpoint offers build 42 and whose archive is slow and not the published one.
LocalHttpServer::Response answer(const LocalHttpServer::Request& request, const QByteArray& updateBody)
{
    // The update query is matched by prefix because its query parameters are not fixed by this
    // test.
    if (request.target.startsWith("/api/v1/app/update?"))
        return {200, updateBody, "application/json", LocalHttpServer::Response::Mode::Normal, 300};
    if (request.target == "/files/Quayline.tar.gz")
        return {200, "not the archive", "application/octet-stream", LocalHttpServer::Response::Mode::Normal,
                400};
    // 64 hex characters form a well-shaped SHA-256 digest that cannot match the "not the archive"
    // body, so the install fails and the download is offered.
    if (request.target == "/files/Quayline.tar.gz.sha256")
        return {200, QByteArray(64, 'a'), "text/plain"};
    // Any other path gets a 404.
    return {404, "missing", "text/plain"};
}
} // namespace

class TestUpdatesTab : public QObject {
    Q_OBJECT
public Q_SLOTS:
    // Stands in for the browser.
    void openUrl(const QUrl& url) { m_opened.append(url); }

private Q_SLOTS:
    void installedVersion_data();
    void installedVersion();
    void buttonFollowsTheManualCheck();
    void installProgressThenDownload();

private:
    // Members are destroyed in reverse order, so the UpdatesTab goes before the AppState it reads
    // from, and both go before the preferences, home directory and clock they were built on.
    struct Tab {
        TemporaryPreferences preferences;
        QTemporaryDir home;
        ManualClock clock;
        std::unique_ptr<AppState> state;
        std::unique_ptr<UpdatesTab> tab;
        QPushButton* button() const { return tab->findChild<QPushButton*>(u"updateButton"_s); }
        QPushButton* download() const { return tab->findChild<QPushButton*>(u"downloadUpdate"_s); }
        QWidget* progress() const { return tab->findChild<QWidget*>(u"installProgress"_s); }
        // A hidden label counts as no message, so tests compare against an empty QString to assert
        // that nothing is shown.
        QString message() const
        {
            auto* label = tab->findChild<QLabel*>(u"updateMessage"_s);
            return label->isVisible() ? label->text() : QString();
        }
    };
    // The default version 1.2 and build 20 equal what buttonFollowsTheManualCheck's server
    // reports, so that check finds nothing newer.
    std::unique_ptr<Tab> makeTab(const QUrl& baseURL, std::optional<QString> version = u"1.2"_s,
                                 std::optional<QString> build = u"20"_s);

    QList<QUrl> m_opened;
};

std::unique_ptr<TestUpdatesTab::Tab>
TestUpdatesTab::makeTab(const QUrl& baseURL, std::optional<QString> version, std::optional<QString> build)
{
    auto tab = std::make_unique<Tab>();
    // The bundle directory is created so that bundlePath names a real directory inside the
    // temporary home.
    QDir().mkpath(tab->home.filePath(u"Applications/Quayline.app"_s));
    AppStateDependencies dependencies = testDependencies(tab->preferences, baseURL);
    // HOME is pointed at the temporary directory so the install works only inside it.
    dependencies.environment =
        environmentWith({{u"QUAYLINE_API_BASE_URL"_s, baseURL.toString()}, {u"HOME"_s, tab->home.path()}});
    dependencies.clock = tab->clock.clock();
    dependencies.identity.version = version;
    dependencies.identity.build = build;
    dependencies.identity.bundleIdentifier = u"app.quayline"_s;
    dependencies.identity.bundlePath = tab->home.filePath(u"Applications/Quayline.app"_s);
    dependencies.updateInstall.tools = SystemTools::current();
    dependencies.updateInstall.tools.exchangeTool = QString::fromUtf8(QUAYLINE_SWAP_EXECUTABLE);
    dependencies.updateInstall.temporaryDirectory = tab->home.filePath(u"work"_s);
    // With this stub, launching a process reports failure and quitting does nothing, so the test
    // process keeps running.
    dependencies.updateInstall.startDetached = [](const QString&, const QStringList&) {
        return false;
    };
    dependencies.updateInstall.quitApplication = [] {
    };
    tab->state = std::make_unique<AppState>(std::move(dependencies));
    tab->tab = std::make_unique<UpdatesTab>(tab->state->updates());
    // The tab is shown because isVisible on its children stays false while the tab itself is
    // hidden.
    tab->tab->show();
    return tab;
}

void TestUpdatesTab::installedVersion_data()
{
    QTest::addColumn<std::optional<QString>>("version");
    QTest::addColumn<std::optional<QString>>("build");
    QTest::addColumn<QString>("shown");
    QTest::newRow("release build") << std::optional<QString>(u"1.4.2"_s) << std::optional<QString>(u"37"_s)
                                   << u"1.4.2 (37)"_s;
    // With neither a version nor a build, the tab shows the developer label instead.
    QTest::newRow("developer build") << std::optional<QString>() << std::optional<QString>()
                                     << u"Dev (local)"_s;
}

void TestUpdatesTab::installedVersion()
{
    QFETCH(std::optional<QString>, version);
    QFETCH(std::optional<QString>, build);
    QFETCH(QString, shown);
    LocalHttpServer server;
    auto tab = makeTab(server.baseURL(), version, build);
    QCOMPARE(tab->tab->findChild<QLabel*>(u"installedVersion"_s)->text(), shown);
    QCOMPARE(tab->button()->text(), u"Check for Update"_s);
    QVERIFY(tab->button()->isEnabled());
    QVERIFY(!tab->progress()->isVisible());
    QVERIFY(!tab->download()->isVisible());
    QCOMPARE(tab->message(), QString());
}

void TestUpdatesTab::buttonFollowsTheManualCheck()
{
    LocalHttpServer server;
    server.respondWith({200,
                        R"({"latestVersion":"1.2","latestBuild":20,"downloadUrl":"https://u.example/a",)"
                        R"("checksumUrl":"https://u.example/b"})",
                        "application/json", LocalHttpServer::Response::Mode::Normal, 300});
    auto tab = makeTab(server.baseURL());
    // The start time is captured before the click because the cooldown label is computed as
    // started plus 3600 seconds.
    const QDateTime started = *tab->clock.now;

    QTest::mouseClick(tab->button(), Qt::LeftButton);
    QCOMPARE(tab->button()->text(), u"Checking for Update..."_s);
    QVERIFY(!tab->button()->isEnabled());
    QCOMPARE(tab->message(), u"Checking for an update..."_s);

    // Waits for the check to finish, after which the button stays disabled until the cooldown
    // ends.
    QTRY_VERIFY(!tab->state->updates().isCheckingForUpdates());
    QCOMPARE(tab->button()->text(),
             u"Check for Update after "_s + UpdateController::updateTimeText(started.addSecs(3600)));
    QVERIFY(!tab->button()->isEnabled());
    QCOMPARE(tab->message(), u"You\u2019re up to date."_s);
    QVERIFY(!tab->download()->isVisible());

    // The title does not tick; the next redraw after the cooldown shows the plain title again.
    tab->clock.advance(3600 * 1000);
    QCOMPARE(tab->button()->text(),
             u"Check for Update after "_s + UpdateController::updateTimeText(started.addSecs(3600)));
    // Hiding and showing the tab forces the redraw that picks up the finished cooldown.
    tab->tab->hide();
    tab->tab->show();
    QCOMPARE(tab->button()->text(), u"Check for Update"_s);
    QVERIFY(tab->button()->isEnabled());
}

void TestUpdatesTab::installProgressThenDownload()
{
    LocalHttpServer server;
    // Build 42 is above the installed build 20, so an install starts; both %1 become the server's
    // base URL, so the archive and digest are fetched locally.
    const QByteArray updateBody =
        (u"{\"latestVersion\":\"1.3\",\"latestBuild\":42,\"downloadUrl\":\"%1/files/"
         "Quayline.tar.gz\",\"checksumUrl\":\"%1/files/Quayline.tar.gz.sha256\"}"_s)
            .arg(server.baseURL().toString())
            .toUtf8();
    server.setHandler([&](const LocalHttpServer::Request& request) { return answer(request, updateBody); });
    auto tab = makeTab(server.baseURL());
    // http URLs go to openUrl, which records them instead of opening a browser; the handler is
    // removed at the end of the test.
    QDesktopServices::setUrlHandler(u"http"_s, this, "openUrl");
    // The failed install logs a warning, and declaring it here keeps it from failing the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Quayline update install failed: "_s));

    QTest::mouseClick(tab->button(), Qt::LeftButton);
    // While the archive downloads.
    QTRY_VERIFY(tab->progress()->isVisible());
    QVERIFY(!tab->button()->isEnabled());
    QCOMPARE(tab->message(), u"Installing update 1.3 in the background..."_s);
    QVERIFY(!tab->download()->isVisible());

    // The archive does not match its digest: the download is offered instead.
    QTRY_VERIFY(tab->download()->isVisible());
    QVERIFY(!tab->progress()->isVisible());
    QCOMPARE(tab->message(), u"Update 1.3 is ready. Use Download Update to install it."_s);
    // The check's cooldown is still running, so the check button stays disabled even after the
    // install fails.
    QVERIFY(!tab->button()->isEnabled()); // still inside the cooldown

    m_opened.clear();
    QTest::mouseClick(tab->download(), Qt::LeftButton);
    // The download button opens the archive URL taken from the update body.
    QCOMPARE(m_opened, (QList<QUrl>{QUrl(server.baseURL().toString() + u"/files/Quayline.tar.gz"_s)}));
    QDesktopServices::unsetUrlHandler(u"http"_s);
}

QTEST_MAIN(TestUpdatesTab)
#include "tst_updatestab.moc"
