#pragma once

#include <QString>
#include <QStringList>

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
        QString outputFolder; // the service's releases folder
    };

    ReleaseBuilder() = default;
    explicit ReleaseBuilder(Tools tools);

    // "Identifier=<identifier> TeamIdentifier=<team> Build=<build>": the signed identity of a bundle.
    static QString trustedComment(const QString& identifier, const QString& team, qint64 build);

    // Writes the manifest of everything in the bundle, signs it with the trusted comment and puts the
    // public key beside it.
    void signBundle(const QString& bundlePath, const QString& secretKeyPath, const QString& publicKeyPath,
                    const QString& comment) const;
    // Packs the bundle folder, as the archive's top folder, into a gzip-compressed tar archive.
    void packArchive(const QString& bundlePath, const QString& archivePath) const;
    // Signs and packs the bundle and writes into the output folder the archive
    // "Quayline-<version>-<build>.tar.gz", its digest file "<archive>.sha256" and "<platform>.json".
    // Returns the archive's path.
    QString publish(const Release& release) const;

    // Runs a tool to completion; a failure to start or a non-zero status throws with its output.
    static void runTool(const QString& program, const QStringList& arguments);

private:
    Tools m_tools;
};
