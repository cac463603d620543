/*
 * Tests the updater end to end, from building and signing a release to installing it, plus its
 * parts on their own. Each row of `updates` turns a good release into a bad one by setting fields
 * or hooks on a `Release`. `updates()` then builds the release, signs it, packs it, signs the
 * archive and serves it. It runs a manual check through an `AppState` made by
 * `Harness::makeState`, and asserts either one launched install script or one logged failure with
 * nothing left behind. The harness never launches or quits anything: `startDetached` and
 * `quitApplication` only record their calls. The remaining tests exercise listing checks, location
 * rules, script text and process waits, swaps under kills, start-up recovery, version rules, log
 * bounds and download behaviour.
 */
#include "ReleaseBuilder.h"
#include "TestSupport.h"
#include "UpdateFixture.h"
#include "net/AppError.h"
#include "platform/SystemTools.h"
#include "update/ArchiveListing.h"
#include "update/InstallScript.h"
#include "update/SignedIdentity.h"
#include "update/UpdateInstallError.h"
#include "update/UpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <functional>
#include <unistd.h>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {
// One recorded `startDetached` call; tests take the script path from `arguments.first()`.
struct Started {
    QString program;
    QStringList arguments;
};

// The build number the served release advertises. `Release::signedBuild` defaults to it, and the
// "signed as another build" row signs 41 against this 42.
constexpr qint64 offeredBuild = 42;

// What the state under test was handed, and what it did with it.
struct Harness {
    // Declared first because every path member below is derived from it, and members are
    // initialised in declaration order.
    UpdateFixture fixture;
    // Defaults only: the constructor replaces `home`, `applications` and `currentApp`, but `work`
    // keeps this value, so the work folder never lies inside the home folder.
    QString home = fixture.path(u"home"_s);
    QString applications = home + u"/Applications"_s;
    QString currentApp = applications + u"/Quayline.app"_s;
    QString work = fixture.path(u"work"_s);
    // Filled by the `startDetached` lambda in `makeState`; an empty list means no install script
    // was ever handed over.
    QList<Started> started;
    int quits = 0;
    // What `startDetached` reports back. When false the call is still recorded, which is why the
    // failure branch of `updates()` expects one start in that row.
    bool shellStarts = true;
    // Changes to the installation's tools and limits, when set.
    QString archiveTool;
    // Zero keeps the setup's own maximum; only a positive value replaces it in `makeState`.
    qint64 maximumArchiveBytes = 0;
    // Zero keeps the setup's tool timeout; the "archive tool hangs" row sets one second.
    std::chrono::milliseconds toolTimeout{0};
    // Left empty, the dependencies keep their default HTTP timeouts for the install download.
    std::optional<HttpTimeouts> installTimeouts;

    // `homeName` lets a row put a single quote into every bundle path, so the install script's
    // quoting is exercised end to end.
    explicit Harness(const QString& homeName = u"home"_s)
        : home(fixture.path(homeName))
        , applications(home + u"/Applications"_s)
        , currentApp(applications + u"/Quayline.app"_s)
    {
        // The old bundle carries the marker "old", which later shows up as "library old" in its
        // library file and lets tests tell it from the new one.
        UpdateFixture::makeBundle(currentApp, u"old"_s);
        // The installer's temporary directory must exist up front, and failure rows later assert
        // that it is empty again.
        QDir().mkpath(work);
    }

    // Builds an `AppState` whose install setup points at this harness. The lambdas capture `this`,
    // so the harness must outlive the returned state. `processIdentifier` is the process the
    // install script waits for; `installSwapsTheBundle` passes a real sleeping process here.
    std::unique_ptr<AppState> makeState(const TemporaryPreferences& preferences, const QUrl& baseURL,
                                        qint64 processIdentifier = 4242, bool sandboxed = false)
    {
        AppStateDependencies dependencies = testDependencies(preferences, baseURL);
        // `HOME` points into the fixture so that `currentApp`, under home/Applications, counts as
        // a location where the update may be installed in place.
        std::map<QString, QString> environment{{u"QUAYLINE_API_BASE_URL"_s, baseURL.toString()},
                                               {u"HOME"_s, home}};
        // Only the variable's presence is set here; `sandboxOffersDownload` expects the update to
        // be offered as a download, with no install attempted.
        if (sandboxed)
            environment.insert({u"APP_SANDBOX_CONTAINER_ID"_s, QString()});
        dependencies.environment = environmentWith(environment);
        // The running identity is 1.2, build 20. That is below the offered build 42 and below the
        // build 21 served in `startDoesNotWaitForTheDownload`, so both count as updates.
        dependencies.identity.version = u"1.2"_s;
        dependencies.identity.build = u"20"_s;
        dependencies.identity.bundleIdentifier = QString::fromLatin1(UpdateFixture::identifier);
        dependencies.identity.bundlePath = currentApp;
        UpdateInstallSetup& setup = dependencies.updateInstall;
        setup.tools = SystemTools::current();
        // The swap helper is built together with the tests, and its path comes from a compile
        // definition.
        setup.tools.exchangeTool = QString::fromUtf8(QUAYLINE_SWAP_EXECUTABLE);
        if (!archiveTool.isEmpty())
            setup.tools.archiveTool = archiveTool;
        if (maximumArchiveBytes > 0)
            setup.maximumArchiveBytes = maximumArchiveBytes;
        if (toolTimeout.count() > 0)
            setup.toolTimeout = toolTimeout;
        // Platform and architecture must equal what `Release` signs by default, or every good row
        // would fail the identity check.
        setup.platform = u"linux"_s;
        setup.architecture = SignedIdentity::currentArchitecture();
        // This must equal `Release::team`'s default; the "another team" row differs only here.
        setup.expectedTeamIdentifier = QString::fromLatin1(UpdateFixture::team);
        // Two pinned keys, the signing one second: any pinned key is accepted, not only the first.
        setup.publisherKeys = {fixture.nextKey().publicKey, fixture.publisherKey().publicKey};
        // The installer makes its per-install work folders here. `workFolders(work)` checks
        // afterwards that a failure left none.
        setup.temporaryDirectory = work;
        setup.processIdentifier = [processIdentifier] {
            return processIdentifier;
        };
        // The script is recorded, not run. Tests that need it run `harness.started.first()`
        // themselves.
        setup.startDetached = [this](const QString& program, const QStringList& arguments) {
            started.append({program, arguments});
            return shellStarts;
        };
        setup.quitApplication = [this] {
            ++quits;
        };
        // Applied only when a test set them. `startDoesNotWaitForTheDownload` uses ten minutes so
        // the download outlives the test.
        if (installTimeouts)
            dependencies.updateInstallTimeouts = *installTimeouts;
        return std::make_unique<AppState>(std::move(dependencies));
    }
};

// The message expected after a refused install and in the sandbox: the update is then offered as a
// plain download.
QString readyMessage()
{
    return u"Update 1.3 is ready. Use Download Update to install it."_s;
}

// Lists every entry, hidden ones included but not "." and "..", so a leftover hidden stage folder
// would show too.
QStringList workFolders(const QString& work)
{
    return QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// What an interrupted install may leave beside the bundle, apart from the bundle itself and the file
// the test program writes when launched.
QStringList besideBundle(const QString& applications)
{
    QStringList names = workFolders(applications);
    names.removeAll(u"launched"_s);
    return names;
}

// Returns the comment text a signature carries for this identity. The defaults match the platform
// and architecture the harness expects.
QString identityComment(const QString& identifier, const QString& team, qint64 build,
                        const QString& platform = u"linux"_s,
                        const QString& architecture = SignedIdentity::currentArchitecture())
{
    return SignedIdentity{identifier, team, build, platform, architecture}.comment();
}

// An update as the test builds, signs, packs and serves it: a good one unless a row of the table
// changes it. The hooks run at their step, with everything made so far.
struct Release {
    // Holds a reference, so a `Release` must not outlive its `Harness`. Hooks use it to change the
    // harness's tools and limits.
    explicit Release(Harness& owner)
        : harness(owner)
    {
    }

    Harness& harness;
    // Packing runs with `-C staging`, so `entries` are names relative to this folder.
    QString staging = harness.fixture.path(u"staging"_s);
    QString bundle = staging + u"/Quayline.app"_s;
    // A signed file of the bundle.
    QString someFile = bundle + u"/share/quayline/readme.txt"_s;
    // Its file name is also the name written after the digest in the "digest, two spaces and file
    // name" row.
    QString archive = harness.fixture.path(u"Quayline.tar.gz"_s);

    // What the bundle's signature says, and with which key it is made.
    bool signedWithOtherKey = false;
    QString identifier = u"app.quayline"_s;
    QString team = QString::fromLatin1(UpdateFixture::team);
    qint64 signedBuild = offeredBuild;
    QString platform = u"linux"_s;
    QString architecture = SignedIdentity::currentArchitecture();
    // False drops platform and architecture from the signed comment; see `comment()`.
    bool platformSigned = true;
    // The top-level entries of the archive, hand-made entries in mtree form, and bsdtar options.
    QStringList entries{u"Quayline.app"_s};
    // Extra entries added to the archive by hand; empty adds none.
    QString mtree;
    QStringList packArguments;
    // The archive's own signature.
    enum class ArchiveSignature { BundleKey, OtherKey, None } archiveSignature = ArchiveSignature::BundleKey;
    // The digest file's content (the archive's digest unless edited) and the size the answer states
    // (the archive's unless edited).
    QByteArray digest;
    // Set to the archive's real size in `updates()` just before `beforePublishing`. Hooks
    // dereference it, so it is only valid from that step on.
    std::optional<qint64> statedSize;
    // Set after publishing, so the digest still describes the real archive while the archive
    // address answers 404.
    bool archiveNotFound = false;
    // Where the installed bundle is expected inside the extraction folder.
    QString installedName = u"Quayline.app"_s;

    // Each hook runs at most once, at its step in `updates()`; an empty one is skipped.
    std::function<void(Release&)> beforeSigning;
    std::function<void(Release&)> afterSigning;
    std::function<void(Release&)> afterPacking;
    // Edits the digest, the stated size and the harness's tools and limits.
    std::function<void(Release&)> beforePublishing;

    // Without a signed platform the comment has only identifier, team and build, e.g.
    // "Identifier=app.quayline TeamIdentifier=… Build=42". Otherwise it is the full identity text.
    QString comment() const
    {
        if (!platformSigned)
            return u"Identifier=%1 TeamIdentifier=%2 Build=%3"_s.arg(identifier, team).arg(signedBuild);
        return identityComment(identifier, team, signedBuild, platform, architecture);
    }
};

// What one row of the table does to a good release.
using Tampering = std::function<void(Release&)>;

// A no-op tampering: the good release.
Tampering untouched()
{
    return [](Release&) {
    };
}
// Runs `edit` at one step of making the release.
Tampering at(std::function<void(Release&)> Release::*step, std::function<void(Release&)> edit)
{
    return [step, edit](Release& release) {
        release.*step = edit;
    };
}
// The four helpers below name the steps in `updates()`: before signing, after signing, after
// packing, and before publishing.
Tampering beforeSigning(std::function<void(Release&)> edit)
{
    return at(&Release::beforeSigning, std::move(edit));
}
Tampering afterSigning(std::function<void(Release&)> edit)
{
    return at(&Release::afterSigning, std::move(edit));
}
Tampering afterPacking(std::function<void(Release&)> edit)
{
    return at(&Release::afterPacking, std::move(edit));
}
Tampering beforePublishing(std::function<void(Release&)> edit)
{
    return at(&Release::beforePublishing, std::move(edit));
}

// Appends to the manifest after it was signed, so its minisign signature no longer matches. A
// failing `QVERIFY` returns only from this helper.
void appendToManifest(const Release& release, const QByteArray& bytes)
{
    QFile manifest(release.bundle + u"/.manifest"_s);
    QVERIFY(manifest.open(QIODevice::Append));
    manifest.write(bytes);
}

// An archive tool that runs `script` (a shell script body) in place of bsdtar.
void replaceArchiveTool(Release& release, const QString& name, const QByteArray& script)
{
    // The tool lives in the fixture root, and the harness picks it up through `archiveTool` when
    // `makeState` runs.
    release.harness.archiveTool = release.harness.fixture.path(name);
    UpdateFixture::writeFile(release.harness.archiveTool, "#!/bin/sh\n" + script);
    // Owner read and execute only, enough for the installer to run it as the archive tool.
    QFile::setPermissions(release.harness.archiveTool, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
}
} // namespace

// Lets `std::function` rows go through `QTest::addColumn` and `QFETCH`.
Q_DECLARE_METATYPE(Tampering)

class TestUpdateInstaller : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void updates_data();
    void updates();
    void archiveListing_data();
    void archiveListing();
    void inPlaceLocations_data();
    void inPlaceLocations();
    void sandboxOffersDownload();
    void scriptQuotesEveryValue();
    void scriptWaitsOnTheProcessState_data();
    void scriptWaitsOnTheProcessState();
    void installSwapsTheBundle_data();
    void installSwapsTheBundle();
    void interruptedSwapLeavesABundle();
    void bundleMovedAsideIsRestored();
    void recoveryLeavesOtherEntriesAlone();
    void releaseVersions_data();
    void releaseVersions();
    void logLinesAreBounded();
    void downloadFollowsRedirectToAnotherOrigin();
    void destroyedWhileDownloading();
    void startDoesNotWaitForTheDownload();
};

void TestUpdateInstaller::updates_data()
{
    // Each row is a tampering plus the expected failure; the two are read together in `updates()`.
    QTest::addColumn<Tampering>("tampering");
    // Pattern of the logged failure; empty when the update is installed.
    QTest::addColumn<QString>("failure");

    // These fragments go into a regular expression after the fixed log prefix in `updates()`.
    // Literal parentheses therefore need escaping, as in the executable-bit row.
    const QString checksum = u"did not match its published checksum"_s;
    const QString missingApp = u"did not contain Quayline"_s;
    const QString unsafe = u"cannot be unpacked safely"_s;
    const QString modified = u"does not match its signed contents"_s;
    const QString identity = u"was not signed as Quayline"_s;
    const QString tooLarge = u"larger than allowed"_s;

    QTest::newRow("good update") << untouched() << QString();
    // An upper-case digest is accepted, so digests are compared without regard to case.
    QTest::newRow("digest in upper case")
        << beforePublishing([](Release& r) { r.digest = r.digest.toUpper(); }) << QString();
    // The "digest, two spaces, file name" format of sha256sum output is accepted as well.
    QTest::newRow("digest, two spaces and file name")
        << beforePublishing([](Release& r) { r.digest += "  Quayline.tar.gz\n"; }) << QString();
    QTest::newRow("only the legacy bundle name") << afterSigning([](Release& r) {
        QVERIFY(QDir().rename(r.bundle, r.staging + u"/PELTRA.app"_s));
        r.entries = {u"PELTRA.app"_s};
        r.installedName = u"PELTRA.app"_s;
    }) << QString();
    // The legacy bundle is added after signing. `installedName` stays at the current name, so the
    // current name is the one installed when both are present.
    QTest::newRow("both bundle names") << afterSigning([](Release& r) {
        UpdateFixture::makeBundle(r.staging + u"/PELTRA.app"_s, u"legacy"_s);
        r.entries = {u"PELTRA.app"_s, u"Quayline.app"_s};
    }) << QString();
    // A trailing CR LF is not trimmed like a plain newline. The digest then fails to match, rather
    // than failing to be read.
    QTest::newRow("digest with CR LF")
        << beforePublishing([](Release& r) { r.digest += "\r\n"; }) << checksum;
    QTest::newRow("digest of another file")
        << beforePublishing([](Release& r) { r.digest = UpdateFixture::sha256(r.someFile).toLatin1(); })
        << checksum;
    // The 404 body replaces the archive while the published digest still describes the real
    // archive, hence the checksum message.
    QTest::newRow("archive answers 404")
        << Tampering([](Release& r) { r.archiveNotFound = true; }) << checksum;
    // A digest file of whitespace alone yields no digest to compare.
    QTest::newRow("blank digest file")
        << beforePublishing([](Release& r) { r.digest = " \n\t\n"; }) << u"checksum could not be read"_s;
    QTest::newRow("archive without the bundle") << afterSigning([](Release& r) {
        QVERIFY(QDir().rename(r.bundle, r.staging + u"/Other.app"_s));
        r.entries = {u"Other.app"_s};
    }) << missingApp;
    // Only top-level archive entries are looked at when finding the bundle.
    QTest::newRow("bundle one folder too deep") << afterSigning([](Release& r) {
        QDir().mkpath(r.staging + u"/Release"_s);
        QVERIFY(QDir().rename(r.bundle, r.staging + u"/Release/Quayline.app"_s));
        r.entries = {u"Release"_s};
    }) << missingApp;
    // `updates()` also checks that no file named escape appeared in the work folder.
    QTest::newRow("path escaping the folder") << afterSigning([](Release& r) {
        r.mtree = u"../escape type=file mode=0644 contents="_s + r.someFile;
    }) << unsafe + u".*outside the archive"_s;
    QTest::newRow("absolute path") << afterSigning([](Release& r) {
        // Renaming applies to files on disk only, not to hand-made entries.
        UpdateFixture::writeFile(r.staging + u"/absolute"_s, "outside");
        r.entries.append(u"absolute"_s);
        // The `-s` substitution turns the entry name into an absolute path. `updates()` checks
        // that nothing was written at that path.
        r.packArguments = {u"-s"_s, u",^absolute$,/tmp/quayline-absolute-entry,"_s};
    }) << unsafe + u".*outside the archive"_s;
    // The link is made before signing, so the manifest covers it and only the archive check can
    // refuse it.
    QTest::newRow("link pointing outside") << beforeSigning([](Release& r) {
        QFile::link(u"../../../../../etc/passwd"_s, r.bundle + u"/lib/outside"_s);
    }) << unsafe + u".*link pointing outside"_s;
    // A hand-made entry with mode 04755: the set-user-ID bit is refused even though the contents
    // are a signed file.
    QTest::newRow("setuid file") << afterSigning([](Release& r) {
        r.mtree = u"Quayline.app/bin/helper type=file mode=04755 contents="_s + r.someFile;
    }) << unsafe + u".*set-user-ID"_s;
    // A character-device entry, added by hand because it cannot be a signed file on disk.
    QTest::newRow("device file") << afterSigning([](Release& r) {
        r.mtree = u"Quayline.app/null type=char device=native,1,3 mode=0644"_s;
    }) << unsafe + u".*special file"_s;
    // These rows change the bundle after signing. Each message names the file and how it differs
    // from the manifest.
    QTest::newRow("file changed after signing")
        << afterSigning([](Release& r) { UpdateFixture::writeFile(r.someFile, "changed"); })
        << modified + u".*readme.txt: expected"_s;
    QTest::newRow("file added after signing")
        << afterSigning([](Release& r) { UpdateFixture::writeFile(r.bundle + u"/share/extra"_s, "added"); })
        << modified + u".*extra: not in the manifest"_s;
    QTest::newRow("file removed after signing") << afterSigning([](Release& r) { QFile::remove(r.someFile); })
                                                << modified + u".*readme.txt: missing"_s;
    QTest::newRow("executable bit dropped after signing") << afterSigning([](Release& r) {
        QFile::setPermissions(r.bundle + u"/bin/quayline"_s,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }) << modified + u".*bin/quayline: expected file \\(executable\\)"_s;
    // Editing the manifest itself breaks its minisign signature, so minisign exits with status 1.
    QTest::newRow("manifest edited after signing")
        << afterSigning([](Release& r) { appendToManifest(r, " "); })
        << u"minisign -V -P .* exited with status 1"_s;
    QTest::newRow("signed with another key") << Tampering([](Release& r) { r.signedWithOtherKey = true; })
                                             << u"minisign -V -P .* exited with status 1: "_s;
    // The identifier must match exactly; a longer name that starts with the expected one is
    // refused.
    QTest::newRow("identifier only starting with ours")
        << Tampering([](Release& r) { r.identifier = u"app.quayline.evil"_s; }) << identity;
    QTest::newRow("another team") << Tampering([](Release& r) { r.team = u"QL7Q2M4X9Q"_s; }) << identity;
    // Signed as build 41 while build 42 is offered.
    QTest::newRow("signed as another build")
        << Tampering([](Release& r) { r.signedBuild = offeredBuild - 1; })
        << u"not the build that was offered"_s;
    // Everything verifies, and the failure comes only when the script cannot be launched.
    QTest::newRow("shell cannot start")
        << Tampering([](Release& r) { r.harness.shellStarts = false; }) << u"Cannot start /bin/bash"_s;
    // The archive itself must carry a pinned key's signature before anything reads it.
    QTest::newRow("archive signed with another key")
        << Tampering([](Release& r) { r.archiveSignature = Release::ArchiveSignature::OtherKey; })
        << u"minisign -V -P .*\\.minisig exited with status 1: "_s;
    // With no signature file published, the download step fails with the invalid-response error.
    QTest::newRow("archive signature missing")
        << Tampering([](Release& r) { r.archiveSignature = Release::ArchiveSignature::None; })
        << u"The server returned an invalid response"_s;
    QTest::newRow("signed for another platform")
        << Tampering([](Release& r) { r.platform = u"windows"_s; }) << identity + u".*windows"_s;
    QTest::newRow("signed for another architecture")
        << Tampering([](Release& r) { r.architecture = u"sparc64"_s; }) << identity;
    QTest::newRow("no platform signed")
        << Tampering([](Release& r) { r.platformSigned = false; }) << identity;
    QTest::newRow("signed bundle without its program")
        << beforeSigning([](Release& r) { QFile::remove(r.bundle + u"/bin/quayline"_s); })
        << missingApp + u".*bin/quayline is missing"_s;
    QTest::newRow("program not executable") << beforeSigning([](Release& r) {
        QFile::setPermissions(r.bundle + u"/bin/quayline"_s,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }) << missingApp + u".*bin/quayline is missing or not executable"_s;
    // The stated size is one byte below the real size, so the download counts as larger than
    // allowed.
    QTest::newRow("archive larger than stated")
        << beforePublishing([](Release& r) { r.statedSize = *r.statedSize - 1; }) << tooLarge;
    // With no stated size, the fixed maximum applies; it is set one byte below the real size.
    QTest::newRow("archive above the fixed maximum") << beforePublishing([](Release& r) {
        r.harness.maximumArchiveBytes = *r.statedSize - 1;
        r.statedSize.reset();
    }) << tooLarge;
    // 8192 extra newlines push the digest file over its size limit before its digest is read.
    QTest::newRow("digest file too large")
        << beforePublishing([](Release& r) { r.digest += "  Quayline.tar.gz\n" + QByteArray(8192, '\n'); })
        << tooLarge;
    // 16 MiB of zeros compresses to very little, so the unpacked size far exceeds the allowed
    // multiple of the archive size.
    QTest::newRow("unpacks to many times its size") << beforeSigning([](Release& r) {
        UpdateFixture::writeFile(r.bundle + u"/share/zeros"_s, QByteArray(16 * 1024 * 1024, '\0'));
    }) << unsafe + u".*more than \\d+ bytes"_s;
    // The bzip2 archive replaces the gzip one before the archive is signed and its digest taken,
    // so both still match. Only the format check refuses it.
    QTest::newRow("bzip2 archive") << afterPacking([](Release& r) {
        ReleaseBuilder::runTool(u"/usr/bin/bsdtar"_s,
                                QStringList{u"-cjf"_s, r.archive, u"-C"_s, r.staging} + r.entries);
    }) << unsafe + u".*not a gzip-compressed tar"_s;
    // A gzip file wrapping a zip archive; the refusal names the inner format.
    QTest::newRow("zip archive inside gzip") << afterPacking([](Release& r) {
        const QString zip = r.harness.fixture.path(u"Quayline.zip"_s);
        ReleaseBuilder::runTool(u"/usr/bin/bsdtar"_s,
                                QStringList{u"--format"_s, u"zip"_s, u"-cf"_s, zip, u"-C"_s, r.staging} +
                                    r.entries);
        ReleaseBuilder::runTool(u"/bin/sh"_s, {u"-c"_s, u"gzip -c \"$0\" > \"$1\""_s, zip, r.archive});
    }) << unsafe + u".*not a gzip-compressed tar archive: ZIP"_s;
    // Tools that fail or hang after doing their work.
    QTest::newRow("locked folder, extraction fails") << Tampering([](Release& r) {
        r.afterSigning = [](Release& signedRelease) {
            signedRelease.mtree = u"Quayline.app/locked type=dir mode=0000\n"
                                  "Quayline.app/locked/file type=file mode=0644 contents="_s +
                                  signedRelease.someFile;
        };
        r.beforePublishing = [](Release& packedRelease) {
            replaceArchiveTool(packedRelease, u"bsdtar-fails"_s,
                               "/usr/bin/bsdtar \"$@\"\n[ \"$1\" != -x ]\n");
        };
    }) << u"bsdtar-fails -x .* exited with status 1"_s;
    // The first tool call is the listing (`-tvv`). Stopped after the one-second timeout, it
    // reports status -1.
    QTest::newRow("archive tool hangs") << beforePublishing([](Release& r) {
        replaceArchiveTool(r, u"bsdtar-hangs"_s, "exec sleep 30\n");
        r.harness.toolTimeout = std::chrono::seconds(1);
    }) << u"bsdtar-hangs -tvv .* exited with status -1: stopped after 1 seconds"_s;
    QTest::newRow("manifest too large") << afterSigning([](Release& r) {
        // Random bytes, so the archive is as large as the manifest and its unpacked size passes.
        QByteArray appended(9 * 1024 * 1024, '\0');
        // `fillRange` takes a count of 32-bit words. The buffer size is a multiple of 4, so size/4
        // words fill it exactly, and the fixed seed 7 gives the same bytes every run.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(appended.data()), appended.size() / 4);
        appendToManifest(r, appended);
    }) << modified + u".*larger than"_s;
}

// Runs one row. The tampering runs first, so its field edits and hooks are in place before any
// step. The steps then run in order: bundle, signing, packing, archive signature, digest and size,
// publishing. Finally a manual check runs, and the outcome is asserted.
void TestUpdateInstaller::updates()
{
    QFETCH(Tampering, tampering);
    QFETCH(QString, failure);

    Harness harness;
    Release release(harness);
    tampering(release);
    UpdateFixture& fixture = harness.fixture;
    // The new bundle carries the marker "new", later read back as "library new".
    UpdateFixture::makeBundle(release.bundle, u"new"_s);
    if (release.beforeSigning)
        release.beforeSigning(release);
    // The archive signature below reuses this key by default, so "signed with another key" fails
    // at the manifest, not at the archive.
    const SigningKey& key = release.signedWithOtherKey ? fixture.otherKey() : fixture.publisherKey();
    UpdateFixture::sign(release.bundle, key, release.comment());
    if (release.afterSigning)
        release.afterSigning(release);

    UpdateFixture::pack(release.archive, release.staging, release.entries, release.mtree,
                        release.packArguments);
    if (release.afterPacking)
        release.afterPacking(release);
    // Signed after `afterPacking`, so an archive replaced in that hook is the one that gets
    // signed.
    if (release.archiveSignature != Release::ArchiveSignature::None)
        UpdateFixture::signFile(
            release.archive,
            release.archiveSignature == Release::ArchiveSignature::OtherKey ? fixture.otherKey() : key,
            release.comment());

    // Digest and size describe the final archive; `beforePublishing` may then edit either before
    // the server publishes them.
    release.digest = UpdateFixture::sha256(release.archive).toLatin1();
    release.statedSize = QFileInfo(release.archive).size();
    if (release.beforePublishing)
        release.beforePublishing(release);
    ReleaseFolderServer server(fixture.path(u"releases"_s));
    server.publish(u"1.3"_s, offeredBuild, release.archive, release.digest, release.statedSize);
    // Done after `publish` so that only the archive's answer changes.
    if (release.archiveNotFound)
        server.replaceArchive(404, "<html><body>Not Found</body></html>");

    TemporaryPreferences preferences;
    auto state = harness.makeState(preferences, server.baseURL());
    QStringList messages;
    // Records every message change in order; an empty message is recorded as an empty string.
    connect(&state->updates(), &UpdateController::updateMessageChanged, this,
            [&] { messages.append(state->updates().updateMessage().value_or(QString())); });
    // Failure rows expect exactly one warning matching the row's pattern after the fixed prefix;
    // `^` anchors the prefix at the start.
    if (!failure.isEmpty())
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"^Quayline update install failed: .*"_s + failure));

    // `runTask` drives the check's coroutine to completion, install attempt included.
    runTask(state->updates().checkForUpdatesManually());

    const QString downloadUrl = server.baseURL().toString() + u"/api/v1/app/releases/Quayline.tar.gz"_s;
    // Both outcomes start with these three messages; later ones differ.
    QCOMPARE(messages.mid(0, 3), (QStringList{u"Checking for an update..."_s,
                                              u"Update 1.3 found. Installing in the background..."_s,
                                              u"Installing update 1.3 in the background..."_s}));
    // The running bundle is never touched by the application itself.
    QCOMPARE(UpdateFixture::readFile(harness.currentApp + u"/lib/libquayline.so.1"_s),
             QByteArray("library old"));
    // Checked for every row: neither the absolute entry nor the escaping entry was written outside
    // the extraction folder.
    QVERIFY(!QFileInfo::exists(u"/tmp/quayline-absolute-entry"_s));
    QVERIFY(!QFileInfo::exists(harness.work + u"/escape"_s));

    if (failure.isEmpty()) {
        QCOMPARE(harness.started.size(), 1);
        QCOMPARE(harness.started.first().program, u"/bin/bash"_s);
        QCOMPARE(harness.started.first().arguments.size(), 1);
        const QString script = harness.started.first().arguments.first();
        // The script sits in a per-install work folder under `work`, whose name begins with the
        // prefix checked here.
        QVERIFY2(script.startsWith(harness.work + u"/Quayline-update-"_s), qPrintable(script));
        QVERIFY(script.endsWith(u"/install-update.sh"_s));
        // The work folder must give no access at all to group or others.
        QCOMPARE(QFileInfo(QFileInfo(script).absolutePath()).permissions() &
                     (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
        // After masking off the User bits, only owner read, write and execute may remain, so the
        // script gives group and others nothing.
        QCOMPARE(QFileInfo(script).permissions() &
                     ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The extraction folder holds the bundle under `installedName`, the legacy name in that
        // row.
        const QString newApp = QFileInfo(script).absolutePath() + u"/extract/"_s + release.installedName;
        QVERIFY(
            UpdateFixture::readFile(QFileInfo(script).absolutePath() + u"/Quayline-linux.tar.gz"_s).size() >
            0);
        QCOMPARE(UpdateFixture::readFile(newApp + u"/lib/libquayline.so.1"_s), QByteArray("library new"));
        // Only signed files are installed: not the key copy nor the signature's unsigned comment.
        QVERIFY(QFileInfo::exists(newApp + u"/.manifest"_s));
        QVERIFY(!QFileInfo::exists(newApp + u"/.manifest.pub"_s));
        QVERIFY(!QFileInfo::exists(newApp + u"/.manifest.minisig"_s));
        // The script names the extracted bundle in single quotes on its own `NEW_APP=` line.
        QVERIFY(
            QString::fromUtf8(UpdateFixture::readFile(script)).contains(u"NEW_APP='"_s + newApp + u"'\n"_s));
        QCOMPARE(harness.quits, 1);
        // Both stay set until the application has quit.
        QVERIFY(state->updates().isInstallingUpdate());
        QVERIFY(state->updates().isCheckingForUpdates());
        QCOMPARE(state->updates().updateMessage(),
                 std::optional<QString>(u"Installing update 1.3 in the background..."_s));
        QCOMPARE(state->updates().updateDownloadURL(), std::nullopt);
        // Quitting for the script: nothing else starts, neither the quote loops nor another check.
        runTask(state->start());
        runTask(state->refresh());
        QVERIFY(!state->isRefreshing());
        QVERIFY(!state->lastError());
        QCOMPARE(harness.started.size(), 1);
        QCOMPARE(harness.quits, 1);
    } else {
        // A start is recorded only in the row where the shell cannot start.
        QCOMPARE(harness.started.size(), harness.shellStarts ? 0 : 1);
        QCOMPARE(harness.quits, 0);
        QVERIFY(!state->updates().isInstallingUpdate());
        QVERIFY(!state->updates().isCheckingForUpdates());
        // After a failure the update is offered again as a download of the archive's address.
        QCOMPARE(state->updates().updateMessage(), std::optional<QString>(readyMessage()));
        QCOMPARE(state->updates().updateDownloadURL(), std::optional<QUrl>(QUrl(downloadUrl)));
        // A failed install leaves no work folder behind.
        QCOMPARE(workFolders(harness.work), QStringList());
    }
}

// Each listing is in the bsdtar `-tvv` line format, and `archiveListing()` checks it against
// limits of 3 entries and 4096 bytes.
void TestUpdateInstaller::archiveListing_data()
{
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QString>("problem"); // empty: accepted

    // The folder adds 0 bytes and the file 1000, so the plain bundle stays within 4096.
    const QString folder = u"drwxr-xr-x  0 0      0           0 Jan  1  1970 Quayline.app/\n"_s;
    const QString file = u"-rwxr-xr-x  0 0      0        1000 Dec 12 22:14 Quayline.app/bin/quayline\n"_s;
    QTest::newRow("plain bundle") << folder + file << QString();
    QTest::newRow("link inside the bundle")
        << folder + u"lrwxrwxrwx  0 0 0 0 Jan  1  1970 Quayline.app/lib/a.so -> ../lib/./a.so.1\n"_s
        << QString();
    QTest::newRow("name with spaces")
        << u"-rw-r--r--  0 0 0 3 Dec 12 22:14 Quayline.app/My  File.txt\n"_s << QString();
    // A hard link reads "name link to target", and its target is checked like a symbolic link's.
    QTest::newRow("hard link inside the bundle")
        << u"hrw-r--r--  0 0 0 0 Dec 12 22:14 Quayline.app/b link to Quayline.app/a\n"_s << QString();
    QTest::newRow("hard link outside the bundle")
        << u"hrw-r--r--  0 0 0 0 Dec 12 22:14 Quayline.app/b link to Other/a\n"_s
        << u"link pointing outside"_s;
    // A leading "./" is taken off before the link's target is resolved: from ./Quayline.app/lib,
    // "../../y" leaves the bundle.
    QTest::newRow("dot-prefixed link leaving the bundle")
        << u"lrwxrwxrwx  0 0 0 0 Jan  1  1970 ./Quayline.app/lib/x -> ../../y\n"_s
        << u"link pointing outside"_s;
    QTest::newRow("dot-prefixed link inside the bundle")
        << u"lrwxrwxrwx  0 0 0 0 Jan  1  1970 ./Quayline.app/lib/x -> ../bin/./y\n"_s << QString();
    QTest::newRow("the bundle itself a link")
        << u"lrwxrwxrwx  0 0 0 0 Jan  1  1970 Quayline.app -> Other.app\n"_s << u"link pointing outside"_s;
    QTest::newRow("link to the bundle's parent")
        << u"lrwxrwxrwx  0 0 0 0 Jan  1  1970 Quayline.app/up -> ..\n"_s << u"link pointing outside"_s;
    QTest::newRow("absolute link target")
        << u"lrwxrwxrwx  0 0 0 0 Jan  1  1970 Quayline.app/etc -> /etc\n"_s << u"link pointing outside"_s;
    // With two arrows the split between name and target cannot be told, so the line is refused
    // outright.
    QTest::newRow("link name hiding a second arrow")
        << u"lrwxrwxrwx  0 0 0 0 Jan  1  1970 Quayline.app/a -> b -> ../../x\n"_s << u"ambiguous link"_s;
    QTest::newRow("set-group-ID file")
        << u"-rwxr-sr-x  0 0 0 3 Dec 12 22:14 Quayline.app/bin/x\n"_s << u"set-group-ID"_s;
    QTest::newRow("named pipe") << u"prw-r--r--  0 0 0 0 Dec 12 22:14 Quayline.app/fifo\n"_s
                                << u"special file"_s;
    QTest::newRow("unreadable line") << u"something else\n"_s << u"unreadable listing line"_s;
    // One folder and three files make 4 entries, over the limit of 3.
    QTest::newRow("too many entries") << folder + file + file + file << u"more than 3 entries"_s;
    // 5000 bytes against the limit of 4096.
    QTest::newRow("too many bytes") << folder + u"-rw-r--r--  0 0 0 5000 Dec 12 22:14 Quayline.app/big\n"_s
                                    << u"more than 4096 bytes"_s;
}

void TestUpdateInstaller::archiveListing()
{
    QFETCH(QString, listing);
    QFETCH(QString, problem);
    // An empty result means the listing is accepted; otherwise the problem text must begin with
    // the expected fragment.
    const QString found = ArchiveListing(listing).problem(3, 4096);
    if (problem.isEmpty())
        QCOMPARE(found, QString());
    else
        QVERIFY2(found.startsWith(problem), qPrintable(found));
}

void TestUpdateInstaller::inPlaceLocations_data()
{
    QTest::addColumn<QString>("relativeBundle"); // below the home folder, or absolute
    QTest::addColumn<bool>("readOnlyParent");
    QTest::addColumn<bool>("readOnlyBundle");
    QTest::addColumn<bool>("inPlace");

    QTest::newRow("home Applications") << u"Applications/Quayline.app"_s << false << false << true;
    QTest::newRow("legacy name") << u"Applications/PELTRA.app"_s << false << false << true;
    QTest::newRow("subfolder of Applications")
        << u"Applications/Markets/Quayline.app"_s << false << false << true;
    QTest::newRow("other bundle name") << u"Applications/Quayline 2.app"_s << false << false << false;
    QTest::newRow("Downloads") << u"Downloads/Quayline.app"_s << false << false << false;
    QTest::newRow("dot-dot out of Applications")
        << u"Applications/../Downloads/Quayline.app"_s << false << false << false;
    QTest::newRow("Applications itself named as a bundle") << u"Applications"_s << false << false << false;
    QTest::newRow("read-only Applications") << u"Applications/Quayline.app"_s << true << false << false;
    // The bundle folder is moved as a whole, which needs write access to the folder itself.
    QTest::newRow("read-only bundle in a writable folder")
        << u"Applications/Quayline.app"_s << false << true << false;
    // Whether /opt can take the bundle depends on the machine, so the expected value is worked out
    // when the test runs.
    QTest::newRow("under /opt") << u"/opt/Quayline.app"_s << false << false
                                << (QFileInfo(u"/opt"_s).isWritable() &&
                                    QFileInfo(u"/opt/Quayline.app"_s).isWritable());
    QTest::newRow("elsewhere in the system") << u"/usr/local/Quayline.app"_s << false << false << false;
}

void TestUpdateInstaller::inPlaceLocations()
{
    QFETCH(QString, relativeBundle);
    QFETCH(bool, readOnlyParent);
    QFETCH(bool, readOnlyBundle);
    QFETCH(bool, inPlace);
    // The superuser writes to read-only folders anyway, so these rows would prove nothing.
    if ((readOnlyParent || readOnlyBundle) && geteuid() == 0)
        QSKIP("the superuser may write to any folder");
    QTemporaryDir home;
    // Absolute rows are checked as given and are never created.
    const QString bundle = relativeBundle.startsWith(u'/') ? relativeBundle : home.filePath(relativeBundle);
    QDir().mkpath(home.filePath(u"Applications/Markets"_s));
    QDir().mkpath(home.filePath(u"Downloads"_s));
    if (!relativeBundle.startsWith(u'/'))
        QDir().mkpath(bundle);
    // Owner read and execute are always kept so the folder stays listable; write is added only on
    // request.
    const auto setWritable = [](const QString& folder, bool writable) {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                          (writable ? QFileDevice::WriteOwner : QFileDevice::Permissions()));
    };
    if (readOnlyBundle)
        setWritable(bundle, false);
    if (readOnlyParent)
        setWritable(home.filePath(u"Applications"_s), false);
    QCOMPARE(UpdateInstaller::canInstallInPlace(SystemTools::current(), bundle, home.path()), inPlace);
    // Write access is given back so `QTemporaryDir` can delete the tree.
    setWritable(home.filePath(u"Applications"_s), true);
    if (readOnlyBundle)
        setWritable(bundle, true);
}

// In the sandbox no download or install is tried, so the published contents are never checked.
void TestUpdateInstaller::sandboxOffersDownload()
{
    Harness harness;
    ReleaseFolderServer server(harness.fixture.path(u"releases"_s));
    UpdateFixture::writeFile(harness.fixture.path(u"Quayline.tar.gz"_s), "archive");
    server.publish(u"1.3"_s, offeredBuild, harness.fixture.path(u"Quayline.tar.gz"_s), "digest");
    TemporaryPreferences preferences;
    auto state = harness.makeState(preferences, server.baseURL(), 4242, true);

    runTask(state->updates().checkForUpdatesManually());

    QCOMPARE(state->updates().updateMessage(), std::optional<QString>(readyMessage()));
    QCOMPARE(
        state->updates().updateDownloadURL(),
        std::optional<QUrl>(QUrl(server.baseURL().toString() + u"/api/v1/app/releases/Quayline.tar.gz"_s)));
    QVERIFY(!state->updates().isInstallingUpdate());
    QCOMPARE(workFolders(harness.work), QStringList());
    QCOMPARE(harness.started.size(), 0);
}

void TestUpdateInstaller::scriptQuotesEveryValue()
{
    // The single quote in the current path exercises the quoting of every value in the script.
    const InstallScript script{u"/home/o'neil/Applications/Quayline.app"_s, u"/tmp/w/extract/Quayline.app"_s,
                               u"/tmp/w"_s, u"app.quayline"_s, 31337};
    // The first eight lines set the values; the script's last line is `relaunch`, with no trailing
    // newline.
    const QStringList lines = script.text(SystemTools::current()).split(u'\n');
    QCOMPARE(lines.mid(0, 8),
             (QStringList{u"#!/bin/bash"_s, u"set -euo pipefail"_s,
                          u"CURRENT_APP='/home/o'\\''neil/Applications/Quayline.app'"_s,
                          u"NEW_APP='/tmp/w/extract/Quayline.app'"_s, u"WORK_DIR='/tmp/w'"_s,
                          u"BUNDLE_ID='app.quayline'"_s, u"APP_PID=31337"_s, u"SWAP='quayline-swap'"_s}));
    QCOMPARE(lines.last(), u"relaunch"_s);
    QVERIFY(!script.text(SystemTools::current()).endsWith(u'\n'));
    // Each quote becomes '\'' inside outer quotes: the opening quote, twice '\'', then the closing
    // quote gives ''\'''\'''.
    QCOMPARE(InstallScript::quoted(u"''"_s), u"''\\'''\\'''"_s);
}

void TestUpdateInstaller::scriptWaitsOnTheProcessState_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("running");

    QTest::newRow("a running process") << u"running"_s << true;
    // The command name in /proc stat sits in parentheses, so a name holding ") Z " could pass for
    // a zombie's state if the line were read from the front.
    QTest::newRow("a command name holding \") Z \"") << u"odd name"_s << true;
    // Ended, but its parent has not reaped it: `kill -0` still succeeds.
    QTest::newRow("a zombie") << u"zombie"_s << false;
    QTest::newRow("an ended and reaped process") << u"reaped"_s << false;
}

void TestUpdateInstaller::scriptWaitsOnTheProcessState()
{
    QFETCH(QString, kind);
    QFETCH(bool, running);
    if (!QFileInfo(u"/proc/self/stat"_s).exists())
        QSKIP("The zombie is made and read through /proc.");

    QTemporaryDir folder;
    QProcess holder;
    qint64 pid = 0;
    if (kind == u"zombie"_s) {
        // The child's parent turns into a sleep that never waits for it.
        holder.start(u"/bin/bash"_s, {u"-c"_s, u"sleep 0 & echo $!; exec sleep 30"_s});
        QVERIFY(holder.waitForReadyRead(5000));
        pid = holder.readLine().trimmed().toLongLong();
        const QString stat = u"/proc/%1/stat"_s.arg(pid);
        // The state letter follows the last ") " in the stat line, so this works even for odd
        // names; it waits until the child has ended.
        QTRY_VERIFY(QString::fromLatin1(UpdateFixture::readFile(stat)).section(u") "_s, -1).startsWith(u'Z'));
    } else if (kind == u"reaped"_s) {
        holder.start(u"/bin/true"_s, {});
        QVERIFY(holder.waitForFinished(5000));
        // After the process finishes, `processId()` may return 0, so a large number is used
        // instead.
        pid = holder.processId() ? holder.processId() : 999999999;
    } else {
        QString program = u"/bin/sleep"_s;
        if (kind == u"odd name"_s) {
            program = folder.filePath(u"x) Z y"_s);
            QVERIFY(QFile::copy(u"/bin/sleep"_s, program));
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        }
        holder.start(program, {u"30"_s});
        QVERIFY(holder.waitForStarted(5000));
        pid = holder.processId();
    }
    QVERIFY(pid > 0);

    QProcess shell;
    shell.start(u"/bin/bash"_s,
                {u"-c"_s, u"set -euo pipefail\n"_s + InstallScript::runningFunction().join(u'\n') +
                              u"\nrunning %1"_s.arg(pid)});
    QVERIFY(shell.waitForFinished(5000));
    QCOMPARE(shell.exitCode() == 0, running);

    // Only processes still alive are killed, so the test leaves nothing behind.
    if (holder.state() != QProcess::NotRunning) {
        holder.kill();
        holder.waitForFinished(5000);
    }
}

void TestUpdateInstaller::installSwapsTheBundle_data()
{
    QTest::addColumn<QString>("homeName");
    QTest::addColumn<bool>("copyFails");

    QTest::newRow("plain path") << u"home"_s << false;
    QTest::newRow("path with a single quote") << u"Bob's home"_s << false;
    QTest::newRow("copy fails") << u"home"_s << true;
}

void TestUpdateInstaller::installSwapsTheBundle()
{
    QFETCH(QString, homeName);
    QFETCH(bool, copyFails);

    Harness harness(homeName);
    UpdateFixture& fixture = harness.fixture;
    const QString bundle = fixture.path(u"staging/Quayline.app"_s);
    UpdateFixture::makeBundle(bundle, u"new"_s);
    // Published the way a release is made for the service.
    ReleaseBuilder::Release release;
    release.bundlePath = bundle;
    release.secretKeyPath = fixture.publisherKey().secretKeyPath;
    release.publicKeyPath = fixture.publisherKey().publicKeyPath;
    release.version = u"1.3"_s;
    release.build = offeredBuild;
    release.identifier = QString::fromLatin1(UpdateFixture::identifier);
    release.team = QString::fromLatin1(UpdateFixture::team);
    release.outputFolder = fixture.path(u"releases"_s);
    ReleaseBuilder().publish(release);
    const ReleaseService server(release.outputFolder, fixture.path(u"service.sqlite3"_s));
    if (!server.isReferenceService())
        qInfo("quayline-service is not part of this build; the release is served by a stand-in");

    // The application the script waits for.
    QProcess standIn;
    // Its pid goes to `makeState`, so the script waits on a live process until it is killed below.
    standIn.start(u"/bin/sleep"_s, {u"30"_s});
    QVERIFY(standIn.waitForStarted());
    TemporaryPreferences preferences;
    auto state = harness.makeState(preferences, server.baseURL(), standIn.processId());
    runTask(state->updates().checkForUpdatesManually());
    QCOMPARE(harness.quits, 1);
    QCOMPARE(harness.started.size(), 1);
    const QString script = harness.started.first().arguments.first();
    const QString workDirectory = QFileInfo(script).absolutePath();
    // Removing the extracted bundle before the script runs makes its copy step fail.
    if (copyFails)
        QVERIFY(QDir(workDirectory + u"/extract/Quayline.app"_s).removeRecursively());

    QProcess installer;
    installer.setProcessChannelMode(QProcess::MergedChannels);
    installer.start(harness.started.first().program, harness.started.first().arguments);
    QVERIFY(installer.waitForStarted());
    // Nothing is swapped while the application still runs.
    QVERIFY(!installer.waitForFinished(600));
    QCOMPARE(UpdateFixture::readFile(harness.currentApp + u"/lib/libquayline.so.1"_s),
             QByteArray("library old"));
    standIn.kill();
    standIn.waitForFinished();
    QVERIFY(installer.waitForFinished(10000));
    const QByteArray log = installer.readAll();

    const QString launched = harness.applications + u"/launched"_s;
    // The relaunched bundle program writes "launched" beside the bundle, holding its marker "old"
    // or "new".
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(launched), 5000);
    const QStringList left =
        QDir(harness.applications).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Only the bundle and the launched file may remain; any stage folder would show here as a
    // hidden entry.
    QCOMPARE(left, (QStringList{u"launched"_s, u"Quayline.app"_s}));
    // Whatever the outcome, the script leaves neither its work nor its stage folder.
    QVERIFY(!QFileInfo::exists(workDirectory));
    if (copyFails) {
        QVERIFY2(installer.exitCode() != 0, log.constData());
        QCOMPARE(UpdateFixture::readFile(harness.currentApp + u"/lib/libquayline.so.1"_s),
                 QByteArray("library old"));
        QTRY_COMPARE(UpdateFixture::readFile(launched), QByteArray("old\n"));
    } else {
        QVERIFY2(installer.exitCode() == 0, log.constData());
        QCOMPARE(UpdateFixture::readFile(harness.currentApp + u"/lib/libquayline.so.1"_s),
                 QByteArray("library new"));
        QCOMPARE(QFileInfo(harness.currentApp + u"/lib/libquayline.so"_s).symLinkTarget(),
                 harness.currentApp + u"/lib/libquayline.so.1"_s);
        QVERIFY(QFileInfo(harness.currentApp + u"/bin/quayline"_s).isExecutable());
        QTRY_COMPARE(UpdateFixture::readFile(launched), QByteArray("new\n"));
        QVERIFY(!QFileInfo::exists(workDirectory));
    }
}

void TestUpdateInstaller::interruptedSwapLeavesABundle()
{
    // The script is killed before its first command, then before its second, and so on, until it
    // runs to its end. Each time a whole bundle must be in place, and the next start mends the rest.
    QTemporaryDir root;
    const QString applications = root.filePath(u"Applications"_s);
    const QString currentApp = applications + u"/Quayline.app"_s;
    const QString temporary = root.filePath(u"tmp"_s);
    const QString work = temporary + u"/Quayline-update-KILLED"_s;
    const QString scriptPath = root.filePath(u"install-update.sh"_s);
    const QString killer = root.filePath(u"kill-at-step.sh"_s);
    // `BASH_ENV` makes bash source this file before the script. `functrace` extends the DEBUG trap
    // into functions. Each command raises `step`, and at `KILL_AT` the trap kills the whole
    // process group with signal 9.
    UpdateFixture::writeFile(
        killer, "set -o functrace\nstep=0\n"
                "trap 'step=$((step + 1)); [ \"$step\" -lt \"$KILL_AT\" ] || kill -9 0' DEBUG\n");
    SystemTools tools = SystemTools::current();
    tools.exchangeTool = QString::fromUtf8(QUAYLINE_SWAP_EXECUTABLE);
    // No process has this identifier: the application has already quit.
    constexpr qint64 endedProcess = 999999999;

    // Step 1 kills before the first command, step 2 before the second, and so on. The loop ends at
    // the first run that completes, with a cap of 500 tries.
    for (int killAt = 1;; ++killAt) {
        QVERIFY2(killAt < 500, "the script never ran to its end");
        // Each round starts from a fresh old bundle and a fresh work folder, so earlier rounds
        // leave no trace.
        UpdateInstaller::removeTree(currentApp);
        UpdateFixture::makeBundle(currentApp, u"old"_s);
        UpdateInstaller::removeTree(work);
        UpdateFixture::makeBundle(work + u"/extract/Quayline.app"_s, u"new"_s);
        UpdateFixture::writeFile(work + u"/owner.pid"_s, QByteArray::number(endedProcess));
        const InstallScript script{currentApp, work + u"/extract/Quayline.app"_s, work, u"app.quayline"_s,
                                   endedProcess};
        UpdateFixture::writeFile(scriptPath, script.text(tools).toUtf8());

        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"BASH_ENV"_s, killer);
        environment.insert(u"KILL_AT"_s, QString::number(killAt));
        shell.setProcessEnvironment(environment);
        shell.setProcessChannelMode(QProcess::MergedChannels);
        // The script runs in a process group of its own, and the kill takes the whole group, as a power
        // cut would: a subshell left running would otherwise finish its step after the recovery below.
        shell.start(u"setsid"_s, {u"/bin/bash"_s, scriptPath});
        QVERIFY(shell.waitForFinished(10000));
        // A signal kill shows as `CrashExit`; a normal exit means `KILL_AT` was beyond the last
        // command.
        const bool killed = shell.exitStatus() == QProcess::CrashExit;

        const QByteArray library = UpdateFixture::readFile(currentApp + u"/lib/libquayline.so.1"_s);
        QVERIFY2(library == "library old" || library == "library new",
                 qPrintable(u"killed at step %1: no whole bundle in place"_s.arg(killAt)));
        QVERIFY(QFileInfo(currentApp + u"/bin/quayline"_s).isExecutable());
        if (!killed) {
            QVERIFY2(shell.exitCode() == 0, shell.readAll().constData());
            QCOMPARE(library, QByteArray("library new"));
            QCOMPARE(besideBundle(applications), QStringList{u"Quayline.app"_s});
            QCOMPARE(workFolders(temporary), QStringList());
            // Over 20 steps ensures that many kill points inside the swap were tried.
            QVERIFY2(killAt > 20, "the script ran to its end too early for the test to mean much");
            break;
        }
        // Recovery must clear every leftover, both beside the bundle and in the temporary folder,
        // whichever step was interrupted.
        UpdateInstaller::recoverInterruptedInstall(currentApp, temporary);
        QCOMPARE(besideBundle(applications), QStringList{u"Quayline.app"_s});
        QCOMPARE(workFolders(temporary), QStringList());
    }
}

void TestUpdateInstaller::bundleMovedAsideIsRestored()
{
    // An older script killed between its two moves left the bundle only in its stage folder. Both the
    // next start and the next install script put it back.
    for (const bool byScript : {false, true}) {
        QTemporaryDir root;
        const QString applications = root.filePath(u"Applications"_s);
        const QString currentApp = applications + u"/Quayline.app"_s;
        // The hidden stage folder holds the whole old bundle and a partial new one, with no bundle
        // in place.
        UpdateFixture::makeBundle(applications + u"/.quayline-update.Ab12Cd/old"_s, u"old"_s);
        UpdateFixture::makeBundle(applications + u"/.quayline-update.Ab12Cd/new"_s, u"half"_s);
        if (!byScript) {
            // Start-up recovery puts the old bundle back, not the partial new one.
            UpdateInstaller::recoverInterruptedInstall(currentApp, root.filePath(u"tmp"_s));
            QCOMPARE(UpdateFixture::readFile(currentApp + u"/lib/libquayline.so.1"_s),
                     QByteArray("library old"));
        } else {
            const QString work = root.filePath(u"tmp/Quayline-update-NEXT"_s);
            UpdateFixture::makeBundle(work + u"/extract/Quayline.app"_s, u"new"_s);
            SystemTools tools = SystemTools::current();
            tools.exchangeTool = QString::fromUtf8(QUAYLINE_SWAP_EXECUTABLE);
            const InstallScript script{currentApp, work + u"/extract/Quayline.app"_s, work, u"app.quayline"_s,
                                       999999999};
            UpdateFixture::writeFile(work + u"/install-update.sh"_s, script.text(tools).toUtf8());
            QProcess shell;
            shell.setProcessChannelMode(QProcess::MergedChannels);
            // The pid 999999999 is not running, so the script goes ahead at once. It first
            // restores the old bundle, then swaps in the new one.
            shell.start(u"/bin/bash"_s, {work + u"/install-update.sh"_s});
            QVERIFY(shell.waitForFinished(10000));
            QVERIFY2(shell.exitCode() == 0, shell.readAll().constData());
            QCOMPARE(UpdateFixture::readFile(currentApp + u"/lib/libquayline.so.1"_s),
                     QByteArray("library new"));
            QVERIFY(!QFileInfo::exists(work));
        }
        // In both cases no stage folder remains beside the bundle.
        QCOMPARE(besideBundle(applications), QStringList{u"Quayline.app"_s});
    }
}

void TestUpdateInstaller::recoveryLeavesOtherEntriesAlone()
{
    // Start-up clears only the folders an install makes: names that merely look alike, files and
    // links stay, beside the bundle and in the temporary folder.
    QTemporaryDir root;
    const QString applications = root.filePath(u"Applications"_s);
    const QString temporary = root.filePath(u"tmp"_s);
    const QString currentApp = applications + u"/Quayline.app"_s;
    UpdateFixture::makeBundle(currentApp, u"current"_s);
    // Names that only look like an install's stage folder: no suffix, a prefix, or no leading dot.
    const QStringList kept{u".quayline-update"_s, u"x.quayline-update.Ab12Cd"_s, u"quayline-update.Ab12Cd"_s};
    for (const QString& name : kept)
        QVERIFY(QDir().mkpath(applications + u'/' + name));
    // This matches the stage-folder pattern and is the only folder here that recovery may remove
    // beside the bundle.
    QVERIFY(QDir().mkpath(applications + u"/.quayline-update.Ab12Cd"_s));
    UpdateFixture::writeFile(applications + u"/.quayline-update.file"_s, "file");

    // An unowned work folder is left over once it has not changed for a while: all of these are old.
    const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    const QStringList keptWork{u"quayline-update-lower"_s, u"Other-Quayline-update-1"_s};
    // Only Quayline-update-OLD has the exact prefix and case, so it is the only folder expected to
    // go; the other two stay.
    for (const QString& name : keptWork + QStringList{u"Quayline-update-OLD"_s}) {
        QVERIFY(QDir().mkpath(temporary + u'/' + name));
        std::filesystem::last_write_time(std::filesystem::path((temporary + u'/' + name).toStdString()),
                                         longAgo);
    }
    // A file and a link with the right prefix stay, because only folders are cleared; the link
    // points at a folder that stays too.
    UpdateFixture::writeFile(temporary + u"/Quayline-update-file"_s, "file");
    QVERIFY(QFile::link(temporary + u"/Other-Quayline-update-1"_s, temporary + u"/Quayline-update-link"_s));

    UpdateInstaller::recoverInterruptedInstall(currentApp, temporary);

    // Both sides are sorted so the comparison does not depend on listing order.
    QStringList expected = kept + QStringList{u".quayline-update.file"_s, u"Quayline.app"_s};
    expected.sort();
    QStringList beside = besideBundle(applications);
    beside.sort();
    QCOMPARE(beside, expected);
    expected = keptWork + QStringList{u"Quayline-update-file"_s, u"Quayline-update-link"_s};
    expected.sort();
    QStringList work = workFolders(temporary);
    work.sort();
    QCOMPARE(work, expected);
}

void TestUpdateInstaller::releaseVersions_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("accepted");

    // Dots, hyphen, underscore and plus are allowed characters.
    QTest::newRow("dotted") << u"1.2.0"_s << true;
    QTest::newRow("pre-release with build metadata") << u"1.2.0-rc_1+5"_s << true;
    QTest::newRow("with a space") << u"1.2 beta"_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("a path") << u"../1.2"_s << false;
    QTest::newRow("leading dot") << u".1"_s << false;
    // 65 characters is refused, so longer versions fail whatever their characters.
    QTest::newRow("65 characters") << QString(65, u'1') << false;
    QTest::newRow("non-ASCII letter") << u"1.2\u00e9"_s << false;
}

void TestUpdateInstaller::releaseVersions()
{
    QFETCH(QString, version);
    QFETCH(bool, accepted);
    // An empty problem text means the version is accepted.
    QCOMPARE(ReleaseBuilder::versionProblem(version).isEmpty(), accepted);
    if (accepted)
        return;
    // Refused before anything is signed or written.
    QTemporaryDir folder;
    ReleaseBuilder::Release release;
    release.bundlePath = folder.filePath(u"Quayline.app"_s);
    release.version = version;
    release.build = 1;
    release.outputFolder = folder.filePath(u"releases"_s);
    // `publish` must throw `AppError` before making the output folder.
    QVERIFY_THROWS_EXCEPTION(AppError, ReleaseBuilder().publish(release));
    QVERIFY(!QFileInfo::exists(release.outputFolder));
}

void TestUpdateInstaller::logLinesAreBounded()
{
    // A tool's output and a refused entry's name come from the archive: the log takes only so much.
    const QString huge(1024 * 1024, u'x');
    // A 1 Mi-character text in both error kinds must be cut to exactly `maximumLogCharacters`,
    // keeping the start of the line.
    for (const UpdateInstallError& error :
         {UpdateInstallError::commandFailed(u"/usr/bin/minisign -V"_s, 1, huge),
          UpdateInstallError(UpdateInstallError::Kind::UnsafeArchive, huge)}) {
        const QString line = UpdateInstallError::logDescription(std::make_exception_ptr(error));
        QCOMPARE(line.size(), UpdateInstallError::maximumLogCharacters);
        QVERIFY(line.startsWith(error.kind() == UpdateInstallError::Kind::CommandFailed
                                    ? u"/usr/bin/minisign -V exited with status 1: xxx"_s
                                    : u"The update archive holds an entry"_s));
    }
}

void TestUpdateInstaller::downloadFollowsRedirectToAnotherOrigin()
{
    // A release host may hand a download on to another host: the request carries nothing of the
    // application, and what arrives is proved by its digest and signature.
    LocalHttpServer mirror;
    // The mirror serves a digest file in sha256sum format; `fetchChecksum` returns only the digest
    // before the spaces.
    mirror.respondWith({200, "abc123  Quayline.tar.gz\n", "application/octet-stream"});
    LocalHttpServer releases;
    // A 302 to another origin; the `Location` header names the mirror's file.
    LocalHttpServer::Response moved{302, QByteArray()};
    moved.headers = {{"Location", mirror.baseURL().toString().toUtf8() + "/Quayline.tar.gz.sha256"}};
    releases.respondWith(moved);
    // An empty setup is enough, because only `fetchChecksum` is called.
    UpdateInstaller installer(UpdateInstallSetup{},
                              HttpTimeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(4000)});

    QCOMPARE(
        runTask(installer.fetchChecksum(releases.baseURL().resolved(QUrl(u"/Quayline.tar.gz.sha256"_s)))),
        u"abc123"_s);
    // One request at each server: the redirect is followed once, with no retry.
    QCOMPARE(releases.requests().size(), 1);
    QCOMPARE(mirror.requests().size(), 1);
}

void TestUpdateInstaller::destroyedWhileDownloading()
{
    LocalHttpServer server;
    LocalHttpServer::Response silent;
    // The server takes the request and never answers, so only destruction can end the download.
    silent.mode = LocalHttpServer::Response::Mode::Silent;
    server.respondWith(silent);
    auto installer = std::make_unique<UpdateInstaller>(
        UpdateInstallSetup{}, HttpTimeouts{std::chrono::seconds(30), std::chrono::seconds(60)});
    // Not awaited yet: the task stays pending while the server keeps silent.
    QCoro::Task<QString> download = installer->fetchChecksum(server.baseURL().resolved(QUrl(u"/digest"_s)));
    QTRY_COMPARE(server.requests().size(), 1);

    // Destroying the installer ends the download's session, so the task is ready at once and
    // throws `TransportError` instead of waiting out 30 seconds.
    installer.reset();
    // The download ends with its session, long before its timeouts.
    QVERIFY(download.isReady());
    QVERIFY_THROWS_EXCEPTION(TransportError, runTask(std::move(download)));
}

void TestUpdateInstaller::startDoesNotWaitForTheDownload()
{
    // The daily check finds an update whose archive never comes; the quotes come all the same.
    LocalHttpServer server;
    // The update endpoint offers 1.3, build 21, with the archive under /files. The /files address
    // stays silent, and every other address returns bootstrap data with one quote.
    server.setHandler([&server](const LocalHttpServer::Request& request) {
        LocalHttpServer::Response response;
        if (request.target.startsWith("/api/v1/app/update?")) {
            // The archive and digest addresses share the /files prefix, so both stay silent.
            const QByteArray files = server.baseURL().toString().toUtf8() + "/files/Quayline.tar.gz";
            response.body = R"({"latestVersion":"1.3","latestBuild":21,"downloadUrl":")" + files +
                            R"(","checksumUrl":")" + files + R"(.sha256"})";
        } else if (request.target.startsWith("/files/")) {
            response.mode = LocalHttpServer::Response::Mode::Silent;
        } else {
            response.body =
                Wire::bootstrap({Wire::instrument(u"gc"_s)}, {Wire::quote(u"gc"_s, "2400")}, {u"gc"_s});
        }
        return response;
    });
    Harness harness;
    // Ten-minute timeouts keep the download pending for the rest of the test.
    harness.installTimeouts = HttpTimeouts{std::chrono::minutes(10), std::chrono::minutes(10)};
    TemporaryPreferences preferences;
    auto state = harness.makeState(preferences, server.baseURL());
    state->start();
    // A quote arrives while the download still waits, so start did not wait for the install.
    QTRY_COMPARE(state->quotes().size(), 1);
    // The download is still waiting for its first byte.
    QTRY_VERIFY(!server.requestsTo("/files/").isEmpty());
    QVERIFY(state->updates().isInstallingUpdate());
    // Nothing was handed over to be launched, because the archive never arrived.
    QCOMPARE(harness.started.size(), 0);
    // The state is destroyed while the download is still pending, before the server goes out of
    // scope.
    state.reset();
}

QTEST_GUILESS_MAIN(TestUpdateInstaller)
#include "tst_updateinstaller.moc"
