/*
 * Produces an update release from a bundle folder by running minisign and bsdtar as child
 * processes and writing manifest, digest and platform JSON files around them. publish drives the
 * order: it checks the version, creates the output folder, writes and signs the bundle's manifest,
 * packs the bundle, signs the archive, then writes the digest and the platform file. Both
 * signatures carry the same trusted comment, built once from SignedIdentity. Every failure throws
 * AppError, so a step that fails leaves the later files unwritten.
 */
#include "ReleaseBuilder.h"

#include "net/AppError.h"
#include "update/BundleManifest.h"
#include "update/SignedIdentity.h"
#include "update/UpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // A short write counts as a failure, and Truncate keeps a shorter new content from leaving the
    // tail of an older file behind.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        throw AppError(u"Cannot write %1: %2"_s.arg(path, file.errorString()));
}
} // namespace

ReleaseBuilder::ReleaseBuilder(Tools tools)
    : m_tools(std::move(tools))
{
}

QString ReleaseBuilder::versionProblem(const QString& version)
{
    const QByteArray bytes = version.toUtf8();
    // The limit counts UTF-8 bytes, not characters: "1.2.0" is 5 bytes. A non-ASCII letter also
    // fails the loop below, because its bytes fall outside every allowed range.
    if (bytes.isEmpty() || bytes.size() > 64)
        return u"the version must have 1 to 64 characters"_s;
    for (const char c : bytes) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '_' || c == '+' || c == '-';
        if (!allowed)
            return u"the version may hold only letters, digits, '.', '_', '+' and '-'"_s;
    }
    // Rejects ".1" and "1..2" but allows "1.2.0", since the version becomes part of a file name.
    if (bytes.startsWith('.') || bytes.contains(".."))
        return u"the version may not start with '.' or hold \"..\""_s;
    return QString();
}

void ReleaseBuilder::runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Merged channels let readAll below return stdout and stderr together for the error message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(-1))
        throw AppError(u"Cannot start %1: %2"_s.arg(program, process.errorString()));
    // With no timeout the call returns only when the tool ends; its result is ignored because exit
    // status and code decide, and a crash gives CrashExit.
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw AppError(u"%1 %2 failed: %3"_s.arg(program, arguments.join(u' '),
                                                 QString::fromUtf8(process.readAll()).trimmed()));
}

void ReleaseBuilder::signBundle(const QString& bundlePath, const QString& secretKeyPath,
                                const QString& publicKeyPath, const QString& comment) const
{
    const QDir bundle(bundlePath);
    const QString manifestPath = bundle.filePath(QString::fromLatin1(BundleManifest::manifestFileName));
    const QString signaturePath = bundle.filePath(QString::fromLatin1(BundleManifest::signatureFileName));
    const QString publicKeyCopy = bundle.filePath(QString::fromLatin1(BundleManifest::publicKeyFileName));
    // Entries of type Other are rejected before anything is written, so the bundle is not changed
    // in that case.
    const BundleManifest manifest = BundleManifest::scan(bundlePath);
    for (const BundleManifest::Entry& entry : manifest.entries()) {
        if (entry.type == BundleManifest::Entry::Type::Other)
            throw AppError(u"%1 is not a folder, file or link"_s.arg(entry.path));
    }
    // The manifest must be on disk before minisign runs, since minisign signs the file at
    // manifestPath.
    writeFile(manifestPath, manifest.toJson());
    // If minisign fails, no earlier signature is left beside the new manifest.
    QFile::remove(signaturePath);
    runTool(m_tools.minisign, {u"-S"_s, u"-s"_s, secretKeyPath, u"-m"_s, manifestPath, u"-x"_s, signaturePath,
                               u"-t"_s, comment});
    // QFile::copy does not overwrite an existing file, so the old copy is removed first.
    QFile::remove(publicKeyCopy);
    if (!QFile::copy(publicKeyPath, publicKeyCopy))
        throw AppError(u"Cannot copy %1 to %2"_s.arg(publicKeyPath, publicKeyCopy));
}

void ReleaseBuilder::packArchive(const QString& bundlePath, const QString& archivePath) const
{
    const QFileInfo bundle(bundlePath);
    // For build/Quayline.app this runs with -C set to the absolute build folder and Quayline.app
    // as the member, so the archive's top entry is Quayline.app; --uid and --gid 0 record owner
    // ids 0.
    runTool(m_tools.bsdtar, {u"-czf"_s, archivePath, u"--uid"_s, u"0"_s, u"--gid"_s, u"0"_s, u"-C"_s,
                             bundle.absolutePath(), bundle.fileName()});
}

void ReleaseBuilder::signFile(const QString& filePath, const QString& secretKeyPath,
                              const QString& comment) const
{
    // The suffix comes from UpdateInstaller so the signature name matches what that class uses.
    const QString signaturePath = filePath + QString::fromLatin1(UpdateInstaller::signatureSuffix);
    QFile::remove(signaturePath);
    runTool(m_tools.minisign,
            {u"-S"_s, u"-s"_s, secretKeyPath, u"-m"_s, filePath, u"-x"_s, signaturePath, u"-t"_s, comment});
}

QString ReleaseBuilder::publish(const Release& release) const
{
    // Checked here as well, because publish can be called without the command-line check.
    if (const QString problem = versionProblem(release.version); !problem.isEmpty())
        throw AppError(u"Cannot publish version \"%1\": %2"_s.arg(release.version, problem));
    if (!QDir().mkpath(release.outputFolder))
        throw AppError(u"Cannot create %1"_s.arg(release.outputFolder));
    const SignedIdentity identity{release.identifier, release.team, release.build, release.platform,
                                  release.architecture.isEmpty() ? SignedIdentity::currentArchitecture()
                                                                 : release.architecture};
    signBundle(release.bundlePath, release.secretKeyPath, release.publicKeyPath, identity.comment());

    const QDir output(release.outputFolder);
    // Version 1.2.0 and build 42 give Quayline-1.2.0-42.tar.gz. The checked version cannot hold
    // '%', so the second arg only fills %2.
    const QString archiveName = u"Quayline-%1-%2.tar.gz"_s.arg(release.version).arg(release.build);
    const QString archivePath = output.filePath(archiveName);
    // If packing fails, no earlier archive is left under this name.
    QFile::remove(archivePath);
    packArchive(release.bundlePath, archivePath);
    signFile(archivePath, release.secretKeyPath, identity.comment());

    const QString digestName = archiveName + u".sha256"_s;
    // Hex digest, two spaces, file name and a newline: the line format sha256sum -c reads.
    writeFile(output.filePath(digestName),
              (UpdateInstaller::sha256Hex(archivePath) + u"  "_s + archiveName + u'\n').toUtf8());

    // archiveSize is read after packing, and "digest" holds the digest file's name, not the hash.
    const QJsonObject manifest{{u"latestVersion"_s, release.version},
                               {u"latestBuild"_s, release.build},
                               {u"archive"_s, archiveName},
                               {u"archiveSize"_s, QFileInfo(archivePath).size()},
                               {u"digest"_s, digestName}};
    // For platform linux this writes linux.json, replaced on each publish.
    writeFile(output.filePath(release.platform + u".json"_s), QJsonDocument(manifest).toJson());
    return archivePath;
}

} // namespace quayline
