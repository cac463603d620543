#pragma once

#include "update/SignedIdentity.h"
#include "update/UpdateInstallSetup.h"

#include <QCoroTask>
#include <QString>

namespace quayline {

// Proves that an archive or an unpacked bundle is the publisher's: a detached signature checked with
// the pinned keys, the signed manifest against the files on disk (or the platform's code signature and
// policy), and the signed identity (bundle identifier, team, build, platform and architecture).
// Every refusal throws UpdateInstallError.
class UpdateBundleVerifier {
public:
    // A detached signature is a line or two.
    static constexpr qint64 maximumSignatureBytes = 4096;

    // Checks `signaturePath` over `filePath` with the pinned keys; gives the signature tool's output,
    // which holds the trusted comment with the signed identity.
    static QCoro::Task<QString> verifyWithPinnedKeys(UpdateInstallSetup setup, QString filePath,
                                                     QString signaturePath);
    // Checks the bundle at `appPath` with the setup's kind of signing and its signed identity against
    // `expected`; the program must be there and runnable. With a signed manifest, only signed files
    // are left in the bundle.
    static QCoro::Task<> verifyBundle(UpdateInstallSetup setup, QString appPath, SignedIdentity expected);

    // The signing details must name exactly the expected bundle identifier and team, and the
    // expected build, platform and architecture where `expected` has them.
    static void checkIdentity(const QString& details, const SignedIdentity& expected);

private:
    static QCoro::Task<QString> verifyManifest(UpdateInstallSetup setup, QString appPath);
    static QCoro::Task<> verifySignature(SystemTools tools, QString appPath);
    static QCoro::Task<> assessPolicy(UpdateInstallSetup setup, QString appPath);
    static QCoro::Task<QString> signingDetails(UpdateInstallSetup setup, QString appPath);
    static void checkProgram(const QString& appPath, const QString& programInBundle);
    static void removeUnsignedFiles(const QString& appPath);
};

} // namespace quayline
