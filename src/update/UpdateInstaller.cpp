#include "update/UpdateInstaller.h"

#include "net/AppError.h"
#include "platform/BundleLayout.h"
#include "update/ArchiveListing.h"
#include "update/InstallScript.h"
#include "update/UpdateInstallError.h"
#include "update/UpdateInstallFolders.h"
#include "update/UpdateToolRunner.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUuid>
#include <optional>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
[[noreturn]] void fileError(const QString& what, const QString& path, const QString& reason = QString())
{
    throw AppError(reason.isEmpty() ? u"%1 %2"_s.arg(what, path) : u"%1 %2: %3"_s.arg(what, path, reason));
}

void ensureAlive(const std::weak_ptr<int>& alive)
{
    if (alive.expired())
        throw AppError(u"The update installation was cancelled."_s);
}

// A tool named by a relative path sits beside the running program.
QString resolvedTool(const QString& tool)
{
    if (tool.isEmpty() || QDir::isAbsolutePath(tool) || !QCoreApplication::instance())
        return tool;
    return QDir(QCoreApplication::applicationDirPath()).filePath(tool);
}
} // namespace

UpdateInstaller::UpdateInstaller(UpdateInstallSetup setup, HttpTimeouts timeouts)
    : m_setup(std::move(setup))
    , m_session(timeouts)
{
}

// --- Preparation ---------------------------------------------------------------------------------

QCoro::Task<QString> UpdateInstaller::prepareInstallScript(UpdateResponse update, QString currentAppPath,
                                                           QString bundleIdentifier, qint64 processIdentifier)
{
    const QString workDirectory =
        QDir(m_setup.temporaryDirectory)
            .filePath(QString::fromLatin1(UpdateInstallFolders::workDirectoryPrefix) +
                      QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // Only a folder made here is ever removed here.
    if (QFileInfo::exists(workDirectory))
        fileError(u"The folder already exists:"_s, workDirectory);
    std::exception_ptr failure;
    QString scriptPath;
    try {
        scriptPath =
            co_await prepare(update, workDirectory, currentAppPath, bundleIdentifier, processIdentifier);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Nothing of a failed install is kept: the next check starts afresh.
        UpdateInstallFolders::removeTree(workDirectory);
        std::rethrow_exception(failure);
    }
    co_return scriptPath;
}

QCoro::Task<QString> UpdateInstaller::prepare(UpdateResponse update, QString workDirectory,
                                              QString currentAppPath, QString bundleIdentifier,
                                              qint64 processIdentifier)
{
    // Only locals after the first wait: this object may be gone when a wait ends.
    const std::weak_ptr<int> alive = m_lifetime;
    const UpdateInstallSetup setup = m_setup;
    const QDir work(workDirectory);
    const WorkFiles files{workDirectory, work.filePath(setup.tools.archiveFileName),
                          work.filePath(QString::fromLatin1(UpdateInstallFolders::extractDirectoryName)),
                          work.filePath(setup.tools.scriptFileName)};
    const SystemTools tools = scriptTools(setup.tools);
    makeWorkFolder(setup, files, processIdentifier);

    co_await downloadArchive(update, files);
    ensureAlive(alive);
    co_await checkDigest(update, files);
    const SignedIdentity identity = expectedIdentity(setup, update, bundleIdentifier);
    if (setup.tools.signing == SystemTools::BundleSigning::SignedManifest) {
        ensureAlive(alive);
        co_await checkArchiveSignature(update, files, identity);
    }
    co_await unpackArchive(setup, files);
    const QString appPath = findBundle(files);
    co_await UpdateBundleVerifier::verifyBundle(setup, appPath, identity);

    const InstallScript script{currentAppPath, appPath, workDirectory, bundleIdentifier, processIdentifier};
    writeInstallScript(files.script, script.text(tools));
    co_return files.script;
}

SystemTools UpdateInstaller::scriptTools(const SystemTools& tools)
{
    SystemTools resolved = tools;
    resolved.exchangeTool = resolvedTool(tools.exchangeTool);
    // Without the swap helper the script could not finish: refuse before downloading anything.
    if (!resolved.exchangeTool.isEmpty() && !QFileInfo(resolved.exchangeTool).isExecutable())
        throw AppError(u"The bundle swap helper %1 is missing"_s.arg(resolved.exchangeTool));
    return resolved;
}

void UpdateInstaller::makeWorkFolder(const UpdateInstallSetup& setup, const WorkFiles& files,
                                     qint64 processIdentifier)
{
    // The work folder is private to the user: what is verified in it is what the script installs.
    UpdateInstallFolders::makeDirectory(setup.temporaryDirectory);
    UpdateInstallFolders::makeWorkDirectory(
        files.folder, processIdentifier > 0 ? processIdentifier : QCoreApplication::applicationPid());
}

QCoro::Task<> UpdateInstaller::downloadArchive(UpdateResponse update, WorkFiles files)
{
    // The stated size is the limit (a different archive fails the digest anyway); without one, a
    // fixed maximum.
    const qint64 archiveLimit =
        std::min(update.archiveSize.value_or(m_setup.maximumArchiveBytes), m_setup.maximumArchiveBytes);
    const QString downloadPath = QDir(files.folder).filePath(u"download.part"_s);
    // Whatever status the server answered with, its body is checked against the digest.
    co_await fetch(update.downloadUrl, archiveLimit, downloadPath);
    // Only locals from here on.
    if (!QFile::rename(downloadPath, files.archive))
        fileError(u"Cannot move the download to"_s, files.archive);
}

QCoro::Task<> UpdateInstaller::checkDigest(UpdateResponse update, WorkFiles files)
{
    const QString expected = co_await fetchChecksum(update.checksumUrl);
    // Only locals from here on.
    const QString actual = sha256Hex(files.archive);
    if (actual.compare(expected, Qt::CaseInsensitive) != 0)
        throw UpdateInstallError(UpdateInstallError::Kind::ChecksumMismatch);
}

SignedIdentity UpdateInstaller::expectedIdentity(const UpdateInstallSetup& setup,
                                                 const UpdateResponse& update,
                                                 const QString& bundleIdentifier)
{
    SignedIdentity identity{bundleIdentifier, setup.expectedTeamIdentifier, std::nullopt, QString(),
                            QString()};
    // A signed manifest also names the build, the platform and the architecture.
    if (setup.tools.signing == SystemTools::BundleSigning::SignedManifest) {
        identity.build = update.latestBuild;
        identity.platform = setup.platform;
        identity.architecture = setup.architecture;
    }
    return identity;
}

QCoro::Task<> UpdateInstaller::checkArchiveSignature(UpdateResponse update, WorkFiles files,
                                                     SignedIdentity identity)
{
    // The archive is the publisher's, for this platform and build, before anything reads it.
    const UpdateInstallSetup setup = m_setup;
    const QString signaturePath = files.archive + QString::fromLatin1(signatureSuffix);
    const Download signature =
        co_await fetch(signatureURL(update.downloadUrl), maximumSmallFileBytes, signaturePath);
    // Only locals from here on.
    if (signature.status < 200 || signature.status > 299)
        throw TransportError::badServerResponse();
    UpdateBundleVerifier::checkIdentity(
        co_await UpdateBundleVerifier::verifyWithPinnedKeys(setup, files.archive, signaturePath), identity);
}

QString UpdateInstaller::findBundle(const WorkFiles& files)
{
    // The bundle names accepted inside the archive, in the order they are looked for.
    const QStringList bundleNames = BundleLayout::bundleNames();
    for (const QString& name : bundleNames) {
        const QString candidate = QDir(files.extractFolder).filePath(name);
        const QFileInfo info(candidate);
        if (info.isDir() && !info.isSymLink())
            return candidate;
    }
    throw UpdateInstallError(UpdateInstallError::Kind::MissingAppInArchive);
}

void UpdateInstaller::writeInstallScript(const QString& scriptPath, const QString& text)
{
    QSaveFile file(scriptPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        fileError(u"Cannot write"_s, scriptPath, file.errorString());
    if (!QFile::setPermissions(scriptPath,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        fileError(u"Cannot set the permissions of"_s, scriptPath);
}

// --- Network -------------------------------------------------------------------------------------

QCoro::Task<UpdateInstaller::Download> UpdateInstaller::fetch(QUrl url, qint64 limit, QString filePath)
{
    std::optional<QFile> file;
    if (!filePath.isEmpty()) {
        file.emplace(filePath);
        if (!file->open(QIODevice::WriteOnly))
            fileError(u"Cannot write"_s, filePath, file->errorString());
    }

    // Bytes go to the file (or the buffer) as they arrive; a failed write ends the download.
    Download result;
    bool writeFailed = false;
    const auto take = [&file, &result, &writeFailed](const QByteArray& chunk) {
        if (!file)
            result.body += chunk;
        else if (file->write(chunk) < 0)
            writeFailed = true;
        return !writeFailed;
    };
    // The request carries nothing of this application, and what arrives is proved by its digest and
    // signature, so a release host may hand the download on to another origin (never from HTTPS to
    // plain HTTP).
    try {
        result.status = co_await m_session.download(QNetworkRequest(url), limit, take,
                                                    QNetworkRequest::NoLessSafeRedirectPolicy);
    } catch (const TransportError& error) {
        if (error.kind() != TransportError::Kind::TooLarge)
            throw;
        throw UpdateInstallError(UpdateInstallError::Kind::DownloadTooLarge,
                                 u"%1 holds more than %2 bytes"_s.arg(url.toDisplayString()).arg(limit));
    }
    // Only locals from here on.
    if (file && (writeFailed || !file->flush()))
        fileError(u"Cannot write"_s, filePath, file->errorString());
    co_return result;
}

QCoro::Task<QString> UpdateInstaller::fetchChecksum(QUrl url)
{
    const Download response = co_await fetch(url, maximumSmallFileBytes, QString());
    if (response.status < 200 || response.status > 299)
        throw TransportError::badServerResponse();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(response.body);
    if (decoder.hasError())
        throw TransportError::badServerResponse();
    // Only space, line feed and tab separate: a carriage return stays part of the digest and fails
    // the comparison.
    static const QRegularExpression separators(u"[ \\n\\t]+"_s);
    const QStringList tokens = text.split(separators, Qt::SkipEmptyParts);
    if (tokens.isEmpty())
        throw UpdateInstallError(UpdateInstallError::Kind::MissingChecksum);
    co_return tokens.first();
}

QUrl UpdateInstaller::signatureURL(const QUrl& archiveURL)
{
    QUrl url = archiveURL;
    url.setPath(archiveURL.path(QUrl::FullyEncoded) + QString::fromLatin1(signatureSuffix),
                QUrl::TolerantMode);
    return url;
}

QString UpdateInstaller::sha256Hex(const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        fileError(u"Cannot read"_s, filePath, file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        fileError(u"Cannot read"_s, filePath, file.errorString());
    return QString::fromLatin1(hash.result().toHex());
}

// --- Unpacking ----------------------------------------------------------------------------------

QCoro::Task<> UpdateInstaller::unpackArchive(UpdateInstallSetup setup, WorkFiles files)
{
    const QString& archivePath = files.archive;
    const QString& extractDirectory = files.extractFolder;
    UpdateInstallFolders::makeDirectory(extractDirectory);
    const SystemTools& tools = setup.tools;
    const UpdateToolLimits limits{setup.toolTimeout, UpdateToolLimits{}.maximumOutputBytes};
    // Argument lists are built before each wait: GCC 12 miscompiles braced lists inside co_await.
    if (tools.signing == SystemTools::BundleSigning::CodeSignature) {
        const QStringList arguments{u"-x"_s, u"-k"_s, archivePath, extractDirectory};
        co_await UpdateToolRunner::run(tools.archiveTool, arguments, limits);
        co_return;
    }
    // One format only: gzip-compressed POSIX tar. The compression is checked here, before the tool
    // could guess another one, and the tool states the archive format it found.
    QFile archive(archivePath);
    if (!archive.open(QIODevice::ReadOnly))
        fileError(u"Cannot read"_s, archivePath, archive.errorString());
    const qint64 archiveBytes = archive.size();
    if (!archive.read(3).startsWith("\x1f\x8b\x08"))
        throw UpdateInstallError(UpdateInstallError::Kind::UnsafeArchive,
                                 u"not a gzip-compressed tar archive"_s);
    archive.close();

    // Every entry is checked before anything is written.
    const QStringList listArguments{u"-tvv"_s, u"--numeric-owner"_s, u"-f"_s, archivePath};
    const UpdateToolLimits listLimits{setup.toolTimeout, qint64(16) * 1024 * 1024};
    QString listing = co_await UpdateToolRunner::output(tools.archiveTool, listArguments, listLimits);
    QString problem = ArchiveListing::takeFormat(listing);
    const qint64 unpackedLimit = std::min(ArchiveListing::defaultMaximumBytes,
                                          std::max(unpackedFloorBytes, archiveBytes * unpackedSizeFactor));
    if (problem.isEmpty())
        problem = ArchiveListing(listing).problem(ArchiveListing::defaultMaximumEntries, unpackedLimit);
    if (!problem.isEmpty())
        throw UpdateInstallError(UpdateInstallError::Kind::UnsafeArchive, problem);
    const QStringList extractArguments{u"-x"_s,         u"--no-same-owner"_s, u"--no-same-permissions"_s,
                                       u"--no-acls"_s,  u"--no-xattrs"_s,     u"--no-fflags"_s,
                                       u"-f"_s,         archivePath,          u"-C"_s,
                                       extractDirectory};
    co_await UpdateToolRunner::run(tools.archiveTool, extractArguments, limits);
    UpdateInstallFolders::normalizePermissions(extractDirectory);
}

} // namespace quayline
