/*
 * Checks a bundle in one of two ways, chosen by the setup's kind of signing. With a signed
 * manifest, each pinned key in turn tries the manifest's detached signature through the signature
 * tool. The verified manifest is then compared with a fresh scan of the bundle, the tool's output
 * supplies the identity, and the unsigned signature and key files are deleted. Otherwise the
 * platform's code signature is verified, its policy assessed and the identity read from the
 * signing details. Both ways end with the identity and program checks.
 */
#include "update/UpdateBundleVerifier.h"

#include "net/AppError.h"
#include "update/BundleManifest.h"
#include "update/UpdateInstallError.h"
#include "update/UpdateInstallFolders.h"
#include "update/UpdateToolRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
QString inBundle(const QString& appPath, const char* name)
{
    return QDir(appPath).filePath(QString::fromLatin1(name));
}

// Splits on runs of whitespace and takes the rest of each token that starts with key, so a value
// never holds a space. Example: "Identifier=a TeamIdentifier=T Identifier=b" with key Identifier=
// gives b and sets *ambiguous; the same value twice does not. No matching token gives an empty
// string. *ambiguous is only ever set, never cleared.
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

// Keys are tried in pinned order, and the first success returns the tool's output. Only
// UpdateInstallError is caught per key, so any other exception ends the loop at once. The
// empty-key check guarantees that lastFailure is set when every key fails; the last key's failure
// is the one rethrown. A link, a non-file or an oversized signature is refused before the tool
// runs.
QCoro::Task<QString> UpdateBundleVerifier::verifyWithPinnedKeys(UpdateInstallSetup setup, QString filePath,
                                                                QString signaturePath)
{
    if (setup.publisherKeys.isEmpty())
        throw UpdateInstallError::commandFailed(setup.tools.signatureTool + u" -V -P"_s, 1,
                                                u"No publisher key is pinned in this build."_s);
    const QFileInfo signature(signaturePath);
    if (signature.isSymLink() || !signature.isFile() || signature.size() > maximumSignatureBytes)
        throw UpdateInstallError::commandFailed(setup.tools.signatureTool + u" -V -P"_s, 1,
                                                u"The signature is missing or too large."_s);
    const UpdateToolLimits limits{setup.toolTimeout, UpdateToolLimits{}.maximumOutputBytes};
    std::exception_ptr lastFailure;
    for (const QString& key : std::as_const(setup.publisherKeys)) {
        try {
            // minisign prints the verified trusted comment, which carries the identity.
            const QStringList arguments{u"-V"_s, u"-P"_s, key, u"-m"_s, filePath, u"-x"_s, signaturePath};
            co_return co_await UpdateToolRunner::output(setup.tools.signatureTool, arguments, limits);
        } catch (const UpdateInstallError&) {
            lastFailure = std::current_exception();
        }
    }
    std::rethrow_exception(lastFailure);
}

// In the manifest branch the identity is checked before the unsigned files are deleted. In the
// other branch the details are read only after the signature and policy checks have passed.
// checkProgram runs last in both branches.
QCoro::Task<> UpdateBundleVerifier::verifyBundle(UpdateInstallSetup setup, QString appPath,
                                                 SignedIdentity expected)
{
    if (setup.tools.signing == SystemTools::BundleSigning::SignedManifest) {
        checkIdentity(co_await verifyManifest(setup, appPath), expected);
        removeUnsignedFiles(appPath);
    } else {
        co_await verifySignature(setup.tools, appPath);
        co_await assessPolicy(setup, appPath);
        checkIdentity(co_await signingDetails(setup, appPath), expected);
    }
    checkProgram(appPath, setup.tools.programInBundle);
}

QCoro::Task<QString> UpdateBundleVerifier::verifyManifest(UpdateInstallSetup setup, QString appPath)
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
        throw AppError(u"Cannot read %1: %2"_s.arg(manifestFile.fileName(), manifestFile.errorString()));
    BundleManifest signedManifest;
    try {
        // Reading one byte past the limit lets fromJson see and refuse a file that grew after the
        // size check, instead of parsing a cut-off prefix.
        signedManifest = BundleManifest::fromJson(manifestFile.read(BundleManifest::maximumBytes + 1));
    } catch (const DecodingError& error) {
        // A malformed signed manifest counts as a modified bundle.
        throw UpdateInstallError(UpdateInstallError::Kind::BundleModified, error.detail());
    }
    // The message gives the total count and at most the first five differences.
    const QStringList differences = signedManifest.differences(BundleManifest::scan(appPath));
    if (!differences.isEmpty())
        throw UpdateInstallError(
            UpdateInstallError::Kind::BundleModified,
            u"%1 differences: %2"_s.arg(differences.size()).arg(differences.mid(0, 5).join(u"; "_s)));
    co_return details;
}

QCoro::Task<> UpdateBundleVerifier::verifySignature(SystemTools tools, QString appPath)
{
    const QStringList arguments{u"--verify"_s, u"--deep"_s, u"--strict"_s, appPath};
    co_await UpdateToolRunner::run(tools.signatureTool, arguments);
}

QCoro::Task<> UpdateBundleVerifier::assessPolicy(UpdateInstallSetup setup, QString appPath)
{
    const QStringList arguments{u"--assess"_s, u"--type"_s, u"execute"_s, appPath};
    co_await UpdateToolRunner::run(setup.tools.policyTool, arguments);
}

QCoro::Task<QString> UpdateBundleVerifier::signingDetails(UpdateInstallSetup setup, QString appPath)
{
    // The verbose output carries the Identifier= and TeamIdentifier= values that checkIdentity
    // reads.
    const QStringList arguments{u"-dv"_s, u"--verbose=4"_s, appPath};
    co_return co_await UpdateToolRunner::output(setup.tools.signatureTool, arguments);
}

// Identifier and team must always be present and equal. Platform and architecture are compared
// only when expected names either, so code-signature details, which carry neither, pass when both
// are empty. Build is matched as text against the decimal form of expected.build: Build=042 fails
// for 42, and a missing Build= gives an empty value that fails too. The signed platform and
// architecture are cut to 32 characters in the error text.
void UpdateBundleVerifier::checkIdentity(const QString& details, const SignedIdentity& expected)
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

// The program of the bundle must be there, a regular file the user may run.
void UpdateBundleVerifier::checkProgram(const QString& appPath, const QString& programInBundle)
{
    // An empty program name skips the check.
    if (programInBundle.isEmpty())
        return;
    const QFileInfo program(QDir(appPath).filePath(programInBundle));
    if (program.isSymLink() || !program.isFile() || !program.isExecutable())
        throw UpdateInstallError(UpdateInstallError::Kind::MissingAppInArchive,
                                 programInBundle + u" is missing or not executable"_s);
}

// Only what the publisher signed is installed: the manifest's signature and the key copied beside
// it carry text no signature covers, and the installed bundle needs neither.
void UpdateBundleVerifier::removeUnsignedFiles(const QString& appPath)
{
    // An absent name is skipped, but a dangling link counts as present and is removed as a link.
    // isDir follows links, so the isSymLink test makes a link to a folder lose only the link,
    // never its target's tree. A failed removal throws AppError.
    for (const char* name : {BundleManifest::signatureFileName, BundleManifest::publicKeyFileName}) {
        const QString path = inBundle(appPath, name);
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            continue;
        const bool removed =
            info.isDir() && !info.isSymLink() ? UpdateInstallFolders::removeTree(path) : QFile::remove(path);
        if (!removed)
            throw AppError(u"Cannot remove %1"_s.arg(path));
    }
}

} // namespace quayline
