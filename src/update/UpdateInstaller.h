#pragma once

#include "net/HttpSession.h"
#include "update/SignedIdentity.h"
#include "update/UpdateBundleVerifier.h"
#include "update/UpdateInstallSetup.h"
#include "update/UpdateResponse.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <memory>

namespace quayline {

// Downloads, verifies and prepares the installation of a new bundle, one named step after another:
// the tools run under UpdateToolRunner's limits, UpdateBundleVerifier proves the bundle is the
// publisher's, and UpdateInstallFolders owns the folders. Every failure is thrown: UpdateInstallError
// for what the installer itself refuses, TransportError for the network, AppError for files and
// folders.
class UpdateInstaller {
public:
    // The archive's detached signature is published beside it under the archive's name and this.
    static constexpr char signatureSuffix[] = ".minisig";
    // The digest file and the archive's signature are a line or two.
    static constexpr qint64 maximumSmallFileBytes = UpdateBundleVerifier::maximumSignatureBytes;
    // The unpacked bundle may be this many times the archive's size, at least unpackedFloorBytes.
    static constexpr qint64 unpackedSizeFactor = 8;
    static constexpr qint64 unpackedFloorBytes = qint64(1) * 1024 * 1024;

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

private:
    // Where the steps of one preparation put their files, inside its work folder.
    struct WorkFiles {
        QString folder;
        QString archive;
        QString extractFolder;
        QString script;
    };
    QCoro::Task<QString> prepare(UpdateResponse update, QString workDirectory, QString currentAppPath,
                                 QString bundleIdentifier, qint64 processIdentifier);
    // The steps of prepare(), in order.
    static SystemTools scriptTools(const SystemTools& tools);
    static void makeWorkFolder(const UpdateInstallSetup& setup, const WorkFiles& files,
                               qint64 processIdentifier);
    QCoro::Task<> downloadArchive(UpdateResponse update, WorkFiles files);
    QCoro::Task<> checkDigest(UpdateResponse update, WorkFiles files);
    static SignedIdentity expectedIdentity(const UpdateInstallSetup& setup, const UpdateResponse& update,
                                           const QString& bundleIdentifier);
    QCoro::Task<> checkArchiveSignature(UpdateResponse update, WorkFiles files, SignedIdentity identity);
    static QCoro::Task<> unpackArchive(UpdateInstallSetup setup, WorkFiles files);
    static QString findBundle(const WorkFiles& files);
    static void writeInstallScript(const QString& scriptPath, const QString& text);

    struct Download {
        int status = 0;
        QByteArray body; // only when kept in memory
    };
    // One GET of at most `limit` bytes, into `filePath` or, when empty, into memory. A larger answer
    // (as announced or as it arrives) is aborted with DownloadTooLarge.
    QCoro::Task<Download> fetch(QUrl url, qint64 limit, QString filePath);

    UpdateInstallSetup m_setup;
    HttpSession m_session;
    // Expires with this object; a preparation still running checks it before touching the session.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace quayline
