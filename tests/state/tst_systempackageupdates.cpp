// A copy installed by the system's package manager tells about a newer version and never replaces
// itself.

#include "LocalHttpServer.h"
#include "TestSupport.h"

#include "state/AppState.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestSystemPackageUpdates : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newerVersionIsOnlyAnnounced();
};

void TestSystemPackageUpdates::newerVersionIsOnlyAnnounced()
{
    LocalHttpServer server;
    server.respondWith({200, R"({"latestVersion":"1.10","latestBuild":30,)"
                             R"("downloadUrl":"https://updates.example/Quayline.tar.gz",)"
                             R"("checksumUrl":"https://updates.example/Quayline.tar.gz.sha256"})"});
    TemporaryPreferences preferences;
    AppStateDependencies dependencies = testDependencies(preferences, server.baseUrl());
    dependencies.identity.version = u"1.9"_s;
    dependencies.identity.build = u"20"_s;
    // In a folder the installer could otherwise replace: being a package is what holds it back.
    dependencies.identity.bundlePath = u"/usr/bin"_s;
    dependencies.identity.isManagedBySystemPackages = true;
    dependencies.updateInstall.tools.installRoots = {u"/usr/"_s};
    dependencies.updateInstall.tools.installableBundleNames.clear();
    dependencies.updateInstall.tools.requiresWritableParent = false;
    dependencies.updateInstall.startDetached = [](const QString&, const QStringList&) {
        qFatal("nothing may be started");
        return false;
    };
    AppState state(std::move(dependencies));
    QVERIFY(state.updatesComeFromSystemPackages());

    runTask(state.checkForUpdatesManually());
    QCOMPARE(state.updateMessage(),
             std::optional<QString>(u"Update 1.10 is available from your system\u2019s package manager."_s));
    // Nothing to download by hand and nothing downloaded: only the update check was asked.
    QVERIFY(!state.updateDownloadURL().has_value());
    QVERIFY(!state.isInstallingUpdate());
    QCOMPARE(server.requests().size(), 1);
}

QTEST_GUILESS_MAIN(TestSystemPackageUpdates)
#include "tst_systempackageupdates.moc"
