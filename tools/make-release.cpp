// Puts a signed update release into a releases folder of quayline-service:
//
//   quayline-make-release --bundle build/Quayline.app --secret-key publisher.key
//       --public-key publisher.pub --version 1.2.0 --build 42 --output releases/
//
// The bundle is signed in place (its manifest, signature and public key are written into it).

#include "ReleaseBuilder.h"

#include "BuildConfig.h"
#include "net/AppError.h"
#include "update/SignedIdentity.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

using namespace quayline;

using namespace Qt::StringLiterals;

// Parses the options, checks the required ones, the build number and the version, then publishes.
// It exits with 2 for a usage error, 1 when publishing throws, and 0 after printing the archive's
// path.
int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Signs an application bundle and publishes it as an update release."_s);
    parser.addHelpOption();
    const QCommandLineOption bundle(u"bundle"_s, u"The Quayline.app folder to publish."_s, u"folder"_s);
    const QCommandLineOption secretKey(u"secret-key"_s, u"The publisher's minisign secret key."_s, u"file"_s);
    const QCommandLineOption publicKey(u"public-key"_s, u"The matching minisign public key."_s, u"file"_s);
    const QCommandLineOption version(u"version"_s, u"Marketing version of the build."_s, u"text"_s);
    const QCommandLineOption build(u"build"_s, u"Build number."_s, u"number"_s);
    const QCommandLineOption output(u"output"_s, u"The service's releases folder."_s, u"folder"_s);
    // Identifier and team default to the values in BuildConfig.
    const QCommandLineOption identifier(u"identifier"_s, u"Bundle identifier."_s, u"text"_s,
                                        QString::fromUtf8(BuildConfig::bundleIdentifier));
    const QCommandLineOption team(u"team"_s, u"Signing team identifier."_s, u"text"_s,
                                  QString::fromUtf8(BuildConfig::signingTeamIdentifier));
    const QCommandLineOption platform(u"platform"_s, u"Platform the build is for."_s, u"name"_s, u"linux"_s);
    // The default is filled in when parsing, so the architecture is empty only if one is passed as
    // an empty text; publish then uses the current architecture.
    const QCommandLineOption architecture(u"architecture"_s, u"CPU architecture the build is for."_s,
                                          u"name"_s, SignedIdentity::currentArchitecture());
    parser.addOptions(
        {bundle, secretKey, publicKey, version, build, output, identifier, team, platform, architecture});
    // Handles --help and unknown options and exits on its own.
    parser.process(application);

    // Only options without a default are listed; names().first() gives e.g. "bundle" for the
    // message.
    for (const QCommandLineOption& required : {bundle, secretKey, publicKey, version, build, output}) {
        if (!parser.isSet(required)) {
            std::fprintf(stderr, "--%s is required\n", qPrintable(required.names().first()));
            return 2;
        }
    }
    bool validBuild = false;
    ReleaseBuilder::Release release;
    release.bundlePath = parser.value(bundle);
    release.secretKeyPath = parser.value(secretKey);
    release.publicKeyPath = parser.value(publicKey);
    release.version = parser.value(version);
    // "42" parses; "" or "4x2" clears validBuild, which is checked below after the struct is
    // filled.
    release.build = parser.value(build).toLongLong(&validBuild);
    release.identifier = parser.value(identifier);
    release.team = parser.value(team);
    release.platform = parser.value(platform);
    release.architecture = parser.value(architecture);
    release.outputFolder = parser.value(output);
    if (!validBuild) {
        std::fprintf(stderr, "--build must be a whole number\n");
        return 2;
    }
    // Checked before publishing so a bad version is a usage error with status 2, before any file
    // is touched.
    if (const QString problem = ReleaseBuilder::versionProblem(release.version); !problem.isEmpty()) {
        std::fprintf(stderr, "--version: %s\n", qPrintable(problem));
        return 2;
    }
    try {
        // The default Tools use the /usr/bin paths for minisign and bsdtar.
        const QString archive = ReleaseBuilder().publish(release);
        // Only the path goes to stdout, so a script can capture it.
        std::printf("%s\n", qPrintable(archive));
    } catch (const AppError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.description()));
        return 1;
    }
    return 0;
}
