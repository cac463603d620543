#include "update/UpdateInstaller.h"

#include "net/AppError.h"
#include "platform/BundleLayout.h"
#include "platform/PlatformPaths.h"
#include "update/ArchiveListing.h"
#include "update/BundleManifest.h"
#include "update/InstallScript.h"
#include "update/UpdateInstallError.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUuid>
#include <filesystem>
#include <optional>
#include <system_error>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
QString decodeUtf8(const QByteArray& bytes, bool* valid = nullptr)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (valid)
        *valid = !decoder.hasError();
    return decoder.hasError() ? QString() : text;
}

[[noreturn]] void fileError(const QString& what, const QString& path, const QString& reason = QString())
{
    throw AppError(reason.isEmpty() ? u"%1 %2"_s.arg(what, path) : u"%1 %2: %3"_s.arg(what, path, reason));
}

void makeDirectory(const QString& path)
{
    if (!QDir().mkpath(path))
        fileError(u"Cannot create the folder"_s, path);
}

void ensureAlive(const std::weak_ptr<int>& alive)
{
    if (alive.expired())
        throw AppError(u"The update installation was cancelled."_s);
}

// Files get the executable bit or not, nothing else: no set-ID bits, no write access for others.
void normalizePermissions(const QString& root)
{
    const QFileDevice::Permissions readable =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions executable =
        QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    QList<QFileInfo> pending{QFileInfo(root)};
    while (!pending.isEmpty()) {
        const QFileInfo info = pending.takeLast();
        if (info.isSymLink())
            continue;
        if (info.isDir()) {
            QFile::setPermissions(info.absoluteFilePath(), readable | executable);
            const QFileInfoList children =
                QDir(info.absoluteFilePath())
                    .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            pending.append(children);
        } else if (info.isFile()) {
            const bool isExecutable = (info.permissions() & executable) != 0;
            QFile::setPermissions(info.absoluteFilePath(), isExecutable ? readable | executable : readable);
        }
    }
}

QString inBundle(const QString& appPath, const char* name)
{
    return QDir(appPath).filePath(QString::fromLatin1(name));
}

void writeOwner(const QString& folder, qint64 processIdentifier)
{
    QFile owner(QDir(folder).filePath(QString::fromLatin1(UpdateInstaller::ownerFileName)));
    if (!owner.open(QIODevice::WriteOnly) || owner.write(QByteArray::number(processIdentifier) + '\n') < 0)
        fileError(u"Cannot write"_s, owner.fileName(), owner.errorString());
}

// Whether a running process still uses the folder. A folder without an owner is in use only while
// `unownedGrace` has not passed since it last changed.
bool inUse(const QString& folder, std::chrono::seconds unownedGrace)
{
    QFile owner(QDir(folder).filePath(QString::fromLatin1(UpdateInstaller::ownerFileName)));
    if (owner.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const qint64 identifier = owner.read(32).trimmed().toLongLong(&ok);
        return ok && PlatformPaths::processIsRunning(identifier);
    }
    const QDateTime changed = QFileInfo(folder).lastModified();
    return changed.isValid() && changed.secsTo(QDateTime::currentDateTime()) < unownedGrace.count();
}

// A tool named by a relative path sits beside the running program.
QString resolvedTool(const QString& tool)
{
    if (tool.isEmpty() || QDir::isAbsolutePath(tool) || !QCoreApplication::instance())
        return tool;
    return QDir(QCoreApplication::applicationDirPath()).filePath(tool);
}

// The program of the bundle must be there, a regular file the user may run.
void checkProgram(const QString& appPath, const QString& programInBundle)
{
    if (programInBundle.isEmpty())
        return;
    const QFileInfo program(QDir(appPath).filePath(programInBundle));
    if (program.isSymLink() || !program.isFile() || !program.isExecutable())
        throw UpdateInstallError(UpdateInstallError::Kind::MissingAppInArchive,
                                 programInBundle + u" is missing or not executable"_s);
}

// Only what the publisher signed is installed: the manifest's signature and the key copied beside
// it carry text no signature covers, and the installed bundle needs neither.
void removeUnsignedFiles(const QString& appPath)
{
    for (const char* name : {BundleManifest::signatureFileName, BundleManifest::publicKeyFileName}) {
        const QString path = inBundle(appPath, name);
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            continue;
        const bool removed =
            info.isDir() && !info.isSymLink() ? UpdateInstaller::removeTree(path) : QFile::remove(path);
        if (!removed)
            fileError(u"Cannot remove"_s, path);
    }
}

void makeRemovable(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (it->symlink_status(typeError).type() == fs::file_type::directory)
            makeRemovable(it->path());
    }
}

QString valueOf(const QString& details, QLatin1StringView key, bool* ambiguous)
{
    QString value;
    bool found = false;
    const QStringList tokens = details.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
    for (const QString& token : tokens) {
        if (!token.startsWith(key))
            continue;
        const QString candidate = token.mid(key.size());
        if (found && candidate != value)
            *ambiguous = true;
        value = candidate;
        found = true;
    }
    return found ? value : QString();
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
    const QString workDirectory = QDir(m_setup.temporaryDirectory)
                                      .filePath(QString::fromLatin1(workDirectoryPrefix) +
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
        removeTree(workDirectory);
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
    const QString archivePath = work.filePath(setup.tools.archiveFileName);
    const QString extractDirectory = work.filePath(QString::fromLatin1(extractDirectoryName));
    const QString scriptPath = work.filePath(setup.tools.scriptFileName);
    const bool signedManifest = setup.tools.signing == SystemTools::BundleSigning::SignedManifest;
    SystemTools scriptTools = setup.tools;
    scriptTools.exchangeTool = resolvedTool(setup.tools.exchangeTool);
    // Without the swap helper the script could not finish: refuse before downloading anything.
    if (!scriptTools.exchangeTool.isEmpty() && !QFileInfo(scriptTools.exchangeTool).isExecutable())
        throw AppError(u"The bundle swap helper %1 is missing"_s.arg(scriptTools.exchangeTool));

    // The work folder is private to the user: what is verified in it is what the script installs.
    makeDirectory(setup.temporaryDirectory);
    if (!QDir().mkdir(workDirectory,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        fileError(u"Cannot create the folder"_s, workDirectory);
    writeOwner(workDirectory, processIdentifier > 0 ? processIdentifier : QCoreApplication::applicationPid());

    // The stated size is the limit (a different archive fails the digest anyway); without one, a
    // fixed maximum.
    const qint64 archiveLimit =
        std::min(update.archiveSize.value_or(setup.maximumArchiveBytes), setup.maximumArchiveBytes);
    const QString downloadPath = work.filePath(u"download.part"_s);
    // Whatever status the server answered with, its body is checked against the digest.
    co_await fetch(update.downloadUrl, archiveLimit, downloadPath);
    if (!QFile::rename(downloadPath, archivePath))
        fileError(u"Cannot move the download to"_s, archivePath);

    ensureAlive(alive);
    const QString expected = co_await fetchChecksum(update.checksumUrl);
    const QString actual = sha256Hex(archivePath);
    if (actual.compare(expected, Qt::CaseInsensitive) != 0)
        throw UpdateInstallError(UpdateInstallError::Kind::ChecksumMismatch);

    SignedIdentity identity{bundleIdentifier, setup.expectedTeamIdentifier, std::nullopt, QString(),
                            QString()};
    if (signedManifest) {
        identity.build = update.latestBuild;
        identity.platform = setup.platform;
        identity.architecture = setup.architecture;
        // The archive is the publisher's, for this platform and build, before anything reads it.
        ensureAlive(alive);
        const QString signaturePath = archivePath + QString::fromLatin1(signatureSuffix);
        const Download signature =
            co_await fetch(signatureURL(update.downloadUrl), maximumSmallFileBytes, signaturePath);
        if (signature.status < 200 || signature.status > 299)
            throw TransportError::badServerResponse();
        checkIdentity(co_await verifyWithPinnedKeys(setup, archivePath, signaturePath), identity);
    }

    makeDirectory(extractDirectory);
    co_await unpack(setup, archivePath, extractDirectory);

    // The bundle names accepted inside the archive, in the order they are looked for.
    QString appPath;
    const QStringList bundleNames = BundleLayout::bundleNames();
    for (const QString& name : bundleNames) {
        const QString candidate = QDir(extractDirectory).filePath(name);
        const QFileInfo info(candidate);
        if (info.isDir() && !info.isSymLink()) {
            appPath = candidate;
            break;
        }
    }
    if (appPath.isEmpty())
        throw UpdateInstallError(UpdateInstallError::Kind::MissingAppInArchive);

    if (signedManifest) {
        checkIdentity(co_await verifyManifest(setup, appPath), identity);
        removeUnsignedFiles(appPath);
    } else {
        co_await verifySignature(setup.tools, appPath);
        co_await assessPolicy(setup, appPath);
        checkIdentity(co_await signingDetails(setup, appPath), identity);
    }
    checkProgram(appPath, setup.tools.programInBundle);

    const InstallScript script{currentAppPath, appPath, workDirectory, bundleIdentifier, processIdentifier};
    QSaveFile file(scriptPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(script.text(scriptTools).toUtf8()) < 0 ||
        !file.commit())
        fileError(u"Cannot write"_s, scriptPath, file.errorString());
    if (!QFile::setPermissions(scriptPath,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        fileError(u"Cannot set the permissions of"_s, scriptPath);
    co_return scriptPath;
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
    bool valid = false;
    const QString text = decodeUtf8(response.body, &valid);
    if (!valid)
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

// --- Unpacking and verification ------------------------------------------------------------------

QCoro::Task<> UpdateInstaller::unpack(UpdateInstallSetup setup, QString archivePath, QString extractDirectory)
{
    const SystemTools& tools = setup.tools;
    const ToolLimits limits{setup.toolTimeout, ToolLimits{}.maximumOutputBytes};
    // Argument lists are built before each wait: GCC 12 miscompiles braced lists inside co_await.
    if (tools.signing == SystemTools::BundleSigning::CodeSignature) {
        const QStringList arguments{u"-x"_s, u"-k"_s, archivePath, extractDirectory};
        co_await run(tools.archiveTool, arguments, limits);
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
    const ToolLimits listLimits{setup.toolTimeout, qint64(16) * 1024 * 1024};
    QString listing = co_await output(tools.archiveTool, listArguments, listLimits);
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
    co_await run(tools.archiveTool, extractArguments, limits);
    normalizePermissions(extractDirectory);
}

QCoro::Task<> UpdateInstaller::verifySignature(SystemTools tools, QString appPath)
{
    const QStringList arguments{u"--verify"_s, u"--deep"_s, u"--strict"_s, appPath};
    co_await run(tools.signatureTool, arguments);
}

QCoro::Task<QString> UpdateInstaller::verifyManifest(UpdateInstallSetup setup, QString appPath)
{
    // The manifest is read only once a pinned key has verified it, and only when it is of a size a
    // manifest can have.
    const QString manifestPath = inBundle(appPath, BundleManifest::manifestFileName);
    const QFileInfo manifestInfo(manifestPath);
    if (manifestInfo.isSymLink() || !manifestInfo.isFile() ||
        manifestInfo.size() > BundleManifest::maximumBytes)
        throw UpdateInstallError(
            UpdateInstallError::Kind::BundleModified,
            u"the manifest is missing or larger than %1 bytes"_s.arg(BundleManifest::maximumBytes));
    const QString details = co_await verifyWithPinnedKeys(
        setup, manifestPath, inBundle(appPath, BundleManifest::signatureFileName));

    QFile manifestFile(manifestPath);
    if (!manifestFile.open(QIODevice::ReadOnly))
        fileError(u"Cannot read"_s, manifestFile.fileName(), manifestFile.errorString());
    BundleManifest signedManifest;
    try {
        signedManifest = BundleManifest::fromJson(manifestFile.read(BundleManifest::maximumBytes + 1));
    } catch (const DecodingError& error) {
        throw UpdateInstallError(UpdateInstallError::Kind::BundleModified, error.detail());
    }
    const QStringList differences = signedManifest.differences(BundleManifest::scan(appPath));
    if (!differences.isEmpty())
        throw UpdateInstallError(
            UpdateInstallError::Kind::BundleModified,
            u"%1 differences: %2"_s.arg(differences.size()).arg(differences.mid(0, 5).join(u"; "_s)));
    co_return details;
}

QCoro::Task<> UpdateInstaller::assessPolicy(UpdateInstallSetup setup, QString appPath)
{
    const QStringList arguments{u"--assess"_s, u"--type"_s, u"execute"_s, appPath};
    co_await run(setup.tools.policyTool, arguments);
}

QCoro::Task<QString> UpdateInstaller::signingDetails(UpdateInstallSetup setup, QString appPath)
{
    const QStringList arguments{u"-dv"_s, u"--verbose=4"_s, appPath};
    co_return co_await output(setup.tools.signatureTool, arguments);
}

QCoro::Task<QString> UpdateInstaller::verifyWithPinnedKeys(UpdateInstallSetup setup, QString filePath,
                                                           QString signaturePath)
{
    if (setup.publisherKeys.isEmpty())
        throw UpdateInstallError::commandFailed(setup.tools.signatureTool + u" -V -P"_s, 1,
                                                u"No publisher key is pinned in this build."_s);
    const QFileInfo signature(signaturePath);
    if (signature.isSymLink() || !signature.isFile() || signature.size() > maximumSmallFileBytes)
        throw UpdateInstallError::commandFailed(setup.tools.signatureTool + u" -V -P"_s, 1,
                                                u"The signature is missing or too large."_s);
    const ToolLimits limits{setup.toolTimeout, ToolLimits{}.maximumOutputBytes};
    std::exception_ptr lastFailure;
    for (const QString& key : std::as_const(setup.publisherKeys)) {
        try {
            // minisign prints the verified trusted comment, which carries the identity.
            const QStringList arguments{u"-V"_s, u"-P"_s, key, u"-m"_s, filePath, u"-x"_s, signaturePath};
            co_return co_await output(setup.tools.signatureTool, arguments, limits);
        } catch (const UpdateInstallError&) {
            lastFailure = std::current_exception();
        }
    }
    std::rethrow_exception(lastFailure);
}

void UpdateInstaller::checkIdentity(const QString& details, const SignedIdentity& expected)
{
    // Whole values only: "Identifier=app.quayline.evil" is not "app.quayline", and a value named
    // twice must say the same both times.
    bool ambiguous = false;
    const QString identifier = valueOf(details, "Identifier="_L1, &ambiguous);
    const QString team = valueOf(details, "TeamIdentifier="_L1, &ambiguous);
    if (ambiguous || identifier.isEmpty() || identifier != expected.identifier || team.isEmpty() ||
        team != expected.team)
        throw UpdateInstallError(UpdateInstallError::Kind::IdentityMismatch);
    if (!expected.platform.isEmpty() || !expected.architecture.isEmpty()) {
        const QString platform = valueOf(details, "Platform="_L1, &ambiguous);
        const QString architecture = valueOf(details, "Architecture="_L1, &ambiguous);
        if (ambiguous || platform != expected.platform || architecture != expected.architecture)
            throw UpdateInstallError(UpdateInstallError::Kind::IdentityMismatch,
                                     u"signed for %1 %2"_s.arg(platform.left(32), architecture.left(32)));
    }
    if (expected.build) {
        if (valueOf(details, "Build="_L1, &ambiguous) != QString::number(*expected.build) || ambiguous)
            throw UpdateInstallError(UpdateInstallError::Kind::BuildMismatch);
    }
}

// --- Tools ---------------------------------------------------------------------------------------

QCoro::Task<> UpdateInstaller::run(QString program, QStringList arguments, ToolLimits limits)
{
    co_await output(std::move(program), std::move(arguments), limits);
}

QCoro::Task<QString> UpdateInstaller::output(QString program, QStringList arguments, ToolLimits limits)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Listings and messages in a fixed form, whatever the user's locale.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LC_ALL"_s, u"C"_s);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    // Both pipes are read as data arrives, so a tool that writes a lot never blocks; one that writes
    // more than the limit is stopped.
    QByteArray standardOutput;
    QByteArray standardError;
    bool tooMuch = false;
    const auto drain = [&process, &standardOutput, &standardError, &tooMuch, limits] {
        standardOutput += process.readAllStandardOutput();
        standardError += process.readAllStandardError();
        if (!tooMuch && standardOutput.size() + standardError.size() > limits.maximumOutputBytes) {
            tooMuch = true;
            process.kill();
        }
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, drain);
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, drain);
    const QString commandLine = QStringList(QStringList{program} + arguments).join(u' ');

    process.start(QIODevice::ReadOnly);
    const int timeout = static_cast<int>(limits.timeout.count());
    if (!co_await qCoro(process).waitForStarted(timeout))
        throw AppError(u"Cannot start %1: %2"_s.arg(program, process.errorString()));
    if (!co_await qCoro(process).waitForFinished(timeout)) {
        process.kill();
        process.waitForFinished(1000);
        throw UpdateInstallError::commandFailed(
            commandLine, -1, u"stopped after %1 seconds"_s.arg(limits.timeout.count() / 1000.0));
    }
    drain();
    if (tooMuch)
        throw UpdateInstallError::commandFailed(
            commandLine, -1, u"stopped after more than %1 bytes of output"_s.arg(limits.maximumOutputBytes));

    const QString captured = decodeUtf8(standardOutput + standardError);
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (status != 0)
        throw UpdateInstallError::commandFailed(commandLine, status, captured);
    co_return captured;
}

// --- Install location ----------------------------------------------------------------------------

bool UpdateInstaller::canInstallInPlace(const SystemTools& tools, const QString& bundlePath,
                                        const QString& homePath)
{
    if (bundlePath.isEmpty() || !QDir::isAbsolutePath(bundlePath))
        return false;
    // A path with "." or ".." parts could name a place outside the root it seems to be under.
    if (QDir::cleanPath(bundlePath) != bundlePath)
        return false;
    const QFileInfo bundle(bundlePath);
    if (!tools.installableBundleNames.isEmpty() && !tools.installableBundleNames.contains(bundle.fileName()))
        return false;
    bool underRoot = false;
    for (const QString& root : tools.installRoots) {
        QString prefix = root;
        if (prefix.startsWith(u"~/"_s)) {
            if (homePath.isEmpty() || !QDir::isAbsolutePath(homePath))
                continue;
            prefix = QDir::cleanPath(homePath) + prefix.mid(1);
        }
        if (bundlePath.startsWith(prefix) && bundlePath.size() > prefix.size())
            underRoot = true;
    }
    if (!underRoot)
        return false;
    if (tools.requiresWritableParent) {
        // The bundle folder is moved out of its folder as a whole: both must be writable.
        const QFileInfo parent(bundle.absolutePath());
        if (!parent.isDir() || !parent.isWritable())
            return false;
        if (bundle.isSymLink() || !bundle.isDir() || !bundle.isWritable())
            return false;
    }
    return true;
}

// --- Recovery ------------------------------------------------------------------------------------

namespace {
// The entries of `directory` that pass `filters` and whose names start with `prefix`. This runs at
// every launch over the temporary folder, so a plain prefix test rather than a name filter (a regular
// expression per call) and no sorted listing.
QStringList entriesStartingWith(const QDir& directory, QLatin1StringView prefix, QDir::Filters filters)
{
    QStringList names;
    QDirIterator entries(directory.path(), filters);
    while (entries.hasNext()) {
        entries.next();
        if (const QString name = entries.fileName(); name.startsWith(prefix))
            names.append(name);
    }
    return names;
}
} // namespace

void UpdateInstaller::recoverInterruptedInstall(const QString& bundlePath, const QString& temporaryDirectory)
{
    // A folder without an owner file is from an older build: its stage folders are left over at once,
    // its work folders after a while (one may still be in use).
    constexpr std::chrono::seconds unownedWorkGrace = std::chrono::minutes(10);
    if (!bundlePath.isEmpty() && QDir::isAbsolutePath(bundlePath)) {
        const QFileInfo bundle(bundlePath);
        const QDir parent = bundle.absoluteDir();
        const QStringList stages =
            entriesStartingWith(parent, QLatin1StringView(stageDirectoryPrefix),
                                QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QString& name : stages) {
            const QString stage = parent.filePath(name);
            const QFileInfo old(QDir(stage).filePath(u"old"_s));
            const QFileInfo current(bundlePath);
            if (!current.exists() && !current.isSymLink() && old.isDir() && !old.isSymLink())
                QDir().rename(old.absoluteFilePath(), bundlePath);
            if (!inUse(stage, std::chrono::seconds(0)))
                removeTree(stage);
        }
    }
    if (!temporaryDirectory.isEmpty()) {
        const QDir temporary(temporaryDirectory);
        const QStringList works = entriesStartingWith(temporary, QLatin1StringView(workDirectoryPrefix),
                                                      QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QString& name : works) {
            if (!inUse(temporary.filePath(name), unownedWorkGrace))
                removeTree(temporary.filePath(name));
        }
    }
}

bool UpdateInstaller::removeTree(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    if (info.isDir() && !info.isSymLink())
        makeRemovable(std::filesystem::path(QFile::encodeName(path).toStdString()));
    return QDir(path).removeRecursively();
}

} // namespace quayline
