#pragma once

#include <QString>
#include <QStringList>

namespace quayline {

// Builds signed update releases: signs a bundle's manifest, packs the bundle and writes the files the
// update service publishes. Runs the tools synchronously; every failure throws AppError.
class ReleaseBuilder {
public:
    struct Tools {
        QString minisign = QStringLiteral("/usr/bin/minisign");
        QString bsdtar = QStringLiteral("/usr/bin/bsdtar");
    };

    struct Release {
        QString bundlePath;    // the bundle folder, e.g. .../Quayline.app
        QString secretKeyPath; // minisign secret key (without a password, or one typed at the prompt)
        QString publicKeyPath; // the matching minisign public key file
        QString version;
        qint64 build = 0;
        QString identifier;
        QString team;
        QString platform = QStringLiteral("linux");
        QString architecture; // empty: the architecture of this build
        QString outputFolder; // the service's releases folder
    };

    ReleaseBuilder() = default;
    explicit ReleaseBuilder(Tools tools);

    // Why the service would refuse to publish `version`, or an empty text. The service takes a version
    // of at most 64 bytes and file names made of letters, digits, '.', '_', '+' and '-' (not starting
    // with '.', no ".."); the version is part of the archive's name.
    static QString versionProblem(const QString& version);

    // Writes the manifest of everything in the bundle, signs it with the trusted comment and puts the
    // public key beside it (for installed builds that still read it there).
    void signBundle(const QString& bundlePath, const QString& secretKeyPath, const QString& publicKeyPath,
                    const QString& comment) const;
    // Packs the bundle folder, as the archive's top folder, into a gzip-compressed tar archive.
    void packArchive(const QString& bundlePath, const QString& archivePath) const;
    // Signs `filePath` into `<filePath>.minisig` with the trusted comment.
    void signFile(const QString& filePath, const QString& secretKeyPath, const QString& comment) const;
    // Signs and packs the bundle and writes into the output folder the archive
    // "Quayline-<version>-<build>.tar.gz", its signature "<archive>.minisig", its digest file
    // "<archive>.sha256" and "<platform>.json" with the archive's size. The bundle's manifest and the
    // archive are signed with the identity, build, platform and architecture. Returns the archive's
    // path.
    QString publish(const Release& release) const;

    // Runs a tool to completion; a failure to start or a non-zero status throws with its output.
    static void runTool(const QString& program, const QStringList& arguments);

private:
    Tools m_tools;
};

} // namespace quayline
