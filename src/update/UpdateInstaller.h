#pragma once

#include "service/HttpSession.h"
#include "update/UpdateInstallSetup.h"
#include "update/UpdateResponse.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

// Downloads, verifies and prepares the installation of a new bundle. Every failure is thrown:
// UpdateInstallError for what the installer itself refuses, TransportError for the network, AppError
// for files and folders.
class UpdateInstaller {
public:
    static constexpr char workDirectoryPrefix[] = "Quayline-update-";
    static constexpr char extractDirectoryName[] = "extract";

    UpdateInstaller(UpdateInstallSetup setup, HttpTimeouts timeouts);

    // Downloads the archive, checks it against its published digest, unpacks it, verifies the
    // bundle's signature, policy and identity, and writes the install script; returns the script's
    // path. On failure the work folder is removed.
    QCoro::Task<QString> prepareInstallScript(UpdateResponse update, QString currentAppPath,
                                              QString bundleIdentifier, qint64 processIdentifier);

    // The first token of the digest file: tokens are separated by spaces, line feeds and tabs only.
    QCoro::Task<QString> fetchChecksum(QUrl url);
    // SHA-256 of the file's content, 64 lower-case hexadecimal digits.
    static QString sha256Hex(const QString& filePath);

    // The signing details must name exactly the expected bundle identifier and team; with a signed
    // manifest they must also name `expectedBuild`.
    QCoro::Task<> verifyAppIdentity(QString appPath, QString expectedBundleIdentifier,
                                    std::optional<qint64> expectedBuild);
    // Checks signing details already obtained (see verifyAppIdentity).
    static void checkIdentity(const QString& details, const QString& bundleIdentifier,
                              const QString& teamIdentifier, std::optional<qint64> build);

    // Runs a tool to completion. The captured text is its standard output followed by its standard
    // error (empty when not UTF-8); a non-zero status throws UpdateInstallError::commandFailed and a
    // tool that cannot be started throws AppError.
    static QCoro::Task<> run(QString program, QStringList arguments);
    static QCoro::Task<QString> output(QString program, QStringList arguments);

    // Whether a bundle at `bundlePath` may be replaced in place: under one of the install roots, with
    // an accepted name, and (where required) in a folder the user can write.
    static bool canInstallInPlace(const SystemTools& tools, const QString& bundlePath,
                                  const QString& homePath);

    const QString& expectedTeamIdentifier() const { return m_setup.expectedTeamIdentifier; }
    const UpdateInstallSetup& setup() const { return m_setup; }
    HttpSession& session() { return m_session; }

private:
    QCoro::Task<QString> prepare(UpdateResponse update, QString workDirectory, QString currentAppPath,
                                 QString bundleIdentifier, qint64 processIdentifier);
    QCoro::Task<> download(QUrl url, QString filePath);
    static QCoro::Task<> unpack(SystemTools tools, QString archivePath, QString extractDirectory);
    static QCoro::Task<> verifySignature(SystemTools tools, QString appPath);
    static QCoro::Task<> assessPolicy(UpdateInstallSetup setup, QString appPath);
    static QCoro::Task<QString> signingDetails(UpdateInstallSetup setup, QString appPath);

    UpdateInstallSetup m_setup;
    HttpSession m_session;
    // Expires with this object; a preparation still running checks it before touching the session.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
