#pragma once

#include "net/HttpSession.h"
#include "update/SignedIdentity.h"
#include "update/UpdateInstallSetup.h"
#include "update/UpdateResponse.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <memory>

namespace quayline {

// How long a tool of the update installation may run and how much it may write before it is
// stopped.
struct UpdateToolLimits {
    std::chrono::milliseconds timeout{std::chrono::minutes(2)};
    qint64 maximumOutputBytes = 64 * 1024;
};

// Downloads, verifies and prepares the installation of a new bundle. Every failure is thrown:
// UpdateInstallError for what the installer itself refuses, TransportError for the network, AppError
// for files and folders.
class UpdateInstaller {
public:
    static constexpr char workDirectoryPrefix[] = "Quayline-update-";
    static constexpr char extractDirectoryName[] = "extract";
    // Folders beside the bundle in which the install script stages a swap.
    static constexpr char stageDirectoryPrefix[] = ".quayline-update.";
    // Inside a work or stage folder: the identifier of the process that uses it.
    static constexpr char ownerFileName[] = "owner.pid";
    // The archive's detached signature is published beside it under the archive's name and this.
    static constexpr char signatureSuffix[] = ".minisig";
    // The digest file and the archive's signature are a line or two.
    static constexpr qint64 maximumSmallFileBytes = 4096;
    // The unpacked bundle may be this many times the archive's size, at least unpackedFloorBytes.
    static constexpr qint64 unpackedSizeFactor = 8;
    static constexpr qint64 unpackedFloorBytes = qint64(1) * 1024 * 1024;

    using ToolLimits = UpdateToolLimits;

    UpdateInstaller(UpdateInstallSetup setup, HttpTimeouts timeouts);

    // Downloads the archive, checks it against its published digest, unpacks it, verifies the
    // bundle's signature, policy and identity, and writes the install script; returns the script's
    // path. With a signed manifest, the archive's detached signature is checked with the pinned keys
    // before anything reads the archive, and only signed files are left in the bundle to install.
    // On failure the work folder is removed.
    QCoro::Task<QString> prepareInstallScript(UpdateResponse update, QString currentAppPath,
                                              QString bundleIdentifier, qint64 processIdentifier);

    // The first token of the digest file: tokens are separated by spaces, line feeds and tabs only.
    // A digest file larger than maximumSmallFileBytes is refused.
    QCoro::Task<QString> fetchChecksum(QUrl url);
    // Where the detached signature of the archive at `archiveURL` is published.
    static QUrl signatureURL(const QUrl& archiveURL);
    // SHA-256 of the file's content, 64 lower-case hexadecimal digits.
    static QString sha256Hex(const QString& filePath);

    // The signing details must name exactly the expected bundle identifier and team, and the
    // expected build, platform and architecture where `expected` has them.
    static void checkIdentity(const QString& details, const SignedIdentity& expected);

    // Runs a tool to completion. The captured text is its standard output followed by its standard
    // error (empty when not UTF-8); a non-zero status, a tool that runs too long or writes too much
    // throws UpdateInstallError::commandFailed and a tool that cannot be started throws AppError.
    static QCoro::Task<> run(QString program, QStringList arguments, ToolLimits limits = {});
    static QCoro::Task<QString> output(QString program, QStringList arguments, ToolLimits limits = {});

    // Whether a bundle at `bundlePath` may be replaced in place: under one of the install roots, with
    // an accepted name, and (where required) a bundle folder the user can move out of a folder the
    // user can write.
    static bool canInstallInPlace(const SystemTools& tools, const QString& bundlePath,
                                  const QString& homePath);

    // Mends what an interrupted install left: puts back a bundle that a stage folder beside
    // `bundlePath` still holds while `bundlePath` is missing, and removes the stage folders and the
    // work folders in `temporaryDirectory` that no running process uses.
    static void recoverInterruptedInstall(const QString& bundlePath, const QString& temporaryDirectory);
    // Removes a folder and everything in it, even parts an archive made unreadable or unwritable.
    static bool removeTree(const QString& path);

private:
    QCoro::Task<QString> prepare(UpdateResponse update, QString workDirectory, QString currentAppPath,
                                 QString bundleIdentifier, qint64 processIdentifier);
    struct Download {
        int status = 0;
        QByteArray body; // only when kept in memory
    };
    // One GET of at most `limit` bytes, into `filePath` or, when empty, into memory. A larger answer
    // (as announced or as it arrives) is aborted with DownloadTooLarge.
    QCoro::Task<Download> fetch(QUrl url, qint64 limit, QString filePath);
    static QCoro::Task<> unpack(UpdateInstallSetup setup, QString archivePath, QString extractDirectory);
    static QCoro::Task<> verifySignature(SystemTools tools, QString appPath);
    static QCoro::Task<> assessPolicy(UpdateInstallSetup setup, QString appPath);
    static QCoro::Task<QString> signingDetails(UpdateInstallSetup setup, QString appPath);
    // Checks `signaturePath` over `filePath` with the pinned keys; gives minisign's output, which
    // holds the trusted comment.
    static QCoro::Task<QString> verifyWithPinnedKeys(UpdateInstallSetup setup, QString filePath,
                                                     QString signaturePath);
    static QCoro::Task<QString> verifyManifest(UpdateInstallSetup setup, QString appPath);

    UpdateInstallSetup m_setup;
    HttpSession m_session;
    // Expires with this object; a preparation still running checks it before touching the session.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace quayline
