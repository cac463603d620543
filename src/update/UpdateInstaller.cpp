#include "update/UpdateInstaller.h"

#include "service/AppError.h"
#include "update/ArchiveListing.h"
#include "update/BundleManifest.h"
#include "update/InstallScript.h"
#include "update/UpdateInstallError.h"

#include <QCoroNetworkReply>
#include <QCoroProcess>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Bundle names accepted inside the archive, in the order they are looked for.
const QStringList bundleNames{u"Quayline.app"_s, u"PELTRA.app"_s};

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

QStringList manifestFiles(const QString& appPath)
{
    const QDir app(appPath);
    return {u"-m"_s, app.filePath(QString::fromLatin1(BundleManifest::manifestFileName)), u"-x"_s,
            app.filePath(QString::fromLatin1(BundleManifest::signatureFileName))};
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
        QDir(workDirectory).removeRecursively();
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

    // The work folder is private to the user: what is verified in it is what the script installs.
    makeDirectory(setup.temporaryDirectory);
    if (!QDir().mkdir(workDirectory,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        fileError(u"Cannot create the folder"_s, workDirectory);
    const QString downloadPath = work.filePath(u"download.part"_s);
    co_await download(update.downloadUrl, downloadPath);
    if (!QFile::rename(downloadPath, archivePath))
        fileError(u"Cannot move the download to"_s, archivePath);

    ensureAlive(alive);
    const QString expected = co_await fetchChecksum(update.checksumUrl);
    const QString actual = sha256Hex(archivePath);
    if (actual.compare(expected, Qt::CaseInsensitive) != 0)
        throw UpdateInstallError(UpdateInstallError::Kind::ChecksumMismatch);

    makeDirectory(extractDirectory);
    co_await unpack(setup.tools, archivePath, extractDirectory);

    QString appPath;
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

    co_await verifySignature(setup.tools, appPath);
    co_await assessPolicy(setup, appPath);
    const QString details = co_await signingDetails(setup, appPath);
    const bool buildIsSigned = setup.tools.signing == SystemTools::BundleSigning::SignedManifest;
    checkIdentity(details, bundleIdentifier, setup.expectedTeamIdentifier,
                  buildIsSigned ? std::optional<qint64>(update.latestBuild) : std::nullopt);

    const InstallScript script{currentAppPath, appPath, workDirectory, bundleIdentifier, processIdentifier};
    QSaveFile file(scriptPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(script.text(setup.tools).toUtf8()) < 0 ||
        !file.commit())
        fileError(u"Cannot write"_s, scriptPath, file.errorString());
    if (!QFile::setPermissions(scriptPath,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        fileError(u"Cannot set the permissions of"_s, scriptPath);
    co_return scriptPath;
}

// --- Network -------------------------------------------------------------------------------------

QCoro::Task<> UpdateInstaller::download(QUrl url, QString filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        fileError(u"Cannot write"_s, filePath, file.errorString());

    const std::chrono::milliseconds total = m_session.timeouts().resource;
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(m_session.timeouts().request.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(m_session.manager().get(request));
    // The archive goes to disk as it arrives instead of being held in memory.
    bool writeFailed = false;
    QNetworkReply* raw = reply.get();
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, &file, &writeFailed] {
        if (file.write(raw->readAll()) < 0)
            writeFailed = true;
    });

    // Only locals from here on.
    const bool finished = co_await qCoro(raw).waitForFinished(total);
    if (!finished) {
        reply->abort();
        throw TransportError::timedOut();
    }
    if (file.write(reply->readAll()) < 0 || writeFailed || !file.flush())
        fileError(u"Cannot write"_s, filePath, file.errorString());
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        throw TransportError::timedOut();
    // Whatever status the server answered with, its body is checked against the digest; only a
    // failure below HTTP stops the download here.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        throw TransportError(TransportError::Kind::Connection, reply->errorString());
}

QCoro::Task<QString> UpdateInstaller::fetchChecksum(QUrl url)
{
    const HttpResponse response = co_await m_session.get(QNetworkRequest(url));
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

QCoro::Task<> UpdateInstaller::unpack(SystemTools tools, QString archivePath, QString extractDirectory)
{
    // Argument lists are built before each wait: GCC 12 miscompiles braced lists inside co_await.
    if (tools.signing == SystemTools::BundleSigning::CodeSignature) {
        const QStringList arguments{u"-x"_s, u"-k"_s, archivePath, extractDirectory};
        co_await run(tools.archiveTool, arguments);
        co_return;
    }
    // Every entry is checked before anything is written.
    const QStringList listArguments{u"-tv"_s, u"--numeric-owner"_s, u"-f"_s, archivePath};
    const QString listing = co_await output(tools.archiveTool, listArguments);
    if (const QString problem = ArchiveListing(listing).problem(); !problem.isEmpty())
        throw UpdateInstallError(UpdateInstallError::Kind::UnsafeArchive, problem);
    const QStringList extractArguments{u"-x"_s,         u"--no-same-owner"_s, u"--no-same-permissions"_s,
                                       u"--no-acls"_s,  u"--no-xattrs"_s,     u"--no-fflags"_s,
                                       u"-f"_s,         archivePath,          u"-C"_s,
                                       extractDirectory};
    co_await run(tools.archiveTool, extractArguments);
    normalizePermissions(extractDirectory);
}

QCoro::Task<> UpdateInstaller::verifySignature(SystemTools tools, QString appPath)
{
    if (tools.signing == SystemTools::BundleSigning::CodeSignature) {
        const QStringList arguments{u"--verify"_s, u"--deep"_s, u"--strict"_s, appPath};
        co_await run(tools.signatureTool, arguments);
        co_return;
    }
    // The manifest is signed by the key the bundle carries, and the unpacked tree is exactly what it
    // lists. Whether that key is one the publisher uses is the policy's question.
    const QString publicKey = QDir(appPath).filePath(QString::fromLatin1(BundleManifest::publicKeyFileName));
    const QStringList arguments = QStringList{u"-V"_s, u"-q"_s, u"-p"_s, publicKey} + manifestFiles(appPath);
    co_await run(tools.signatureTool, arguments);

    QFile manifestFile(QDir(appPath).filePath(QString::fromLatin1(BundleManifest::manifestFileName)));
    if (!manifestFile.open(QIODevice::ReadOnly))
        fileError(u"Cannot read"_s, manifestFile.fileName(), manifestFile.errorString());
    BundleManifest signedManifest;
    try {
        signedManifest = BundleManifest::fromJson(manifestFile.readAll());
    } catch (const DecodingError& error) {
        throw UpdateInstallError(UpdateInstallError::Kind::BundleModified, error.detail());
    }
    const QStringList differences = signedManifest.differences(BundleManifest::scan(appPath));
    if (!differences.isEmpty())
        throw UpdateInstallError(UpdateInstallError::Kind::BundleModified, differences.join(u"; "_s));
}

QCoro::Task<> UpdateInstaller::assessPolicy(UpdateInstallSetup setup, QString appPath)
{
    if (setup.tools.signing == SystemTools::BundleSigning::CodeSignature) {
        const QStringList arguments{u"--assess"_s, u"--type"_s, u"execute"_s, appPath};
        co_await run(setup.tools.policyTool, arguments);
        co_return;
    }
    // Accepted only when one of the pinned publisher keys verifies the signature.
    co_await signingDetails(setup, appPath);
}

QCoro::Task<QString> UpdateInstaller::signingDetails(UpdateInstallSetup setup, QString appPath)
{
    if (setup.tools.signing == SystemTools::BundleSigning::CodeSignature) {
        const QStringList arguments{u"-dv"_s, u"--verbose=4"_s, appPath};
        co_return co_await output(setup.tools.signatureTool, arguments);
    }

    if (setup.publisherKeys.isEmpty())
        throw UpdateInstallError::commandFailed(setup.tools.signatureTool + u" -V -P"_s, 1,
                                                u"No publisher key is pinned in this build."_s);
    std::exception_ptr lastFailure;
    for (const QString& key : std::as_const(setup.publisherKeys)) {
        try {
            // minisign prints the verified trusted comment, which carries the identity.
            const QStringList arguments = QStringList{u"-V"_s, u"-P"_s, key} + manifestFiles(appPath);
            co_return co_await output(setup.tools.signatureTool, arguments);
        } catch (const UpdateInstallError&) {
            lastFailure = std::current_exception();
        }
    }
    std::rethrow_exception(lastFailure);
}

QCoro::Task<> UpdateInstaller::verifyAppIdentity(QString appPath, QString expectedBundleIdentifier,
                                                 std::optional<qint64> expectedBuild)
{
    const UpdateInstallSetup setup = m_setup;
    const QString details = co_await signingDetails(setup, appPath);
    checkIdentity(details, expectedBundleIdentifier, setup.expectedTeamIdentifier, expectedBuild);
}

void UpdateInstaller::checkIdentity(const QString& details, const QString& bundleIdentifier,
                                    const QString& teamIdentifier, std::optional<qint64> build)
{
    // Whole values only: "Identifier=app.quayline.evil" is not "app.quayline", and a value named
    // twice must say the same both times.
    bool ambiguous = false;
    const QString identifier = valueOf(details, "Identifier="_L1, &ambiguous);
    const QString team = valueOf(details, "TeamIdentifier="_L1, &ambiguous);
    if (ambiguous || identifier.isEmpty() || identifier != bundleIdentifier || team.isEmpty() ||
        team != teamIdentifier)
        throw UpdateInstallError(UpdateInstallError::Kind::IdentityMismatch);
    if (build) {
        bool buildAmbiguous = false;
        if (valueOf(details, "Build="_L1, &buildAmbiguous) != QString::number(*build) || buildAmbiguous)
            throw UpdateInstallError(UpdateInstallError::Kind::BuildMismatch);
    }
}

// --- Tools ---------------------------------------------------------------------------------------

QCoro::Task<> UpdateInstaller::run(QString program, QStringList arguments)
{
    co_await output(std::move(program), std::move(arguments));
}

QCoro::Task<QString> UpdateInstaller::output(QString program, QStringList arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Listings and messages in a fixed form, whatever the user's locale.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LC_ALL"_s, u"C"_s);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    // QProcess reads both pipes as data arrives, so a tool that writes a lot never blocks.
    process.start(QIODevice::ReadOnly);
    if (!co_await qCoro(process).waitForStarted(-1))
        throw AppError(u"Cannot start %1: %2"_s.arg(program, process.errorString()));
    co_await qCoro(process).waitForFinished(-1);

    const QString captured = decodeUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (status != 0)
        throw UpdateInstallError::commandFailed(QStringList(QStringList{program} + arguments).join(u' '),
                                                status, captured);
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
        const QFileInfo parent(bundle.absolutePath());
        if (!parent.isDir() || !parent.isWritable())
            return false;
    }
    return true;
}
