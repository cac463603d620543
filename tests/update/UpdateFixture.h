#pragma once

#include "LocalHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

using namespace quayline;

// A minisign key pair made for one test run, without a password.
struct SigningKey {
    QString publicKeyPath;
    QString secretKeyPath;
    QString publicKey; // the key line, as pinned in a build

    static SigningKey generate(const QString& folder, const QString& name);
};

// Builds update bundles and archives in a temporary folder, signed with throwaway keys.
class UpdateFixture {
public:
    static constexpr char team[] = "QL7Q2M4X9P";
    static constexpr char identifier[] = "app.quayline";

    UpdateFixture();

    QString path(const QString& relative) const { return m_directory.filePath(relative); }
    const SigningKey& publisherKey() const { return m_publisherKey; }
    const SigningKey& nextKey() const { return m_nextKey; }
    const SigningKey& otherKey() const { return m_otherKey; }

    // A bundle folder with an executable program that, when run, writes `label` into the file
    // "launched" beside the bundle's folder, a library, a link to it and a resource.
    static void makeBundle(const QString& bundlePath, const QString& label);
    // Signs the bundle's manifest with `key` and the trusted comment.
    static void sign(const QString& bundlePath, const SigningKey& key, const QString& comment);
    // Signs a file (an archive) into "<file>.minisig" with `key` and the trusted comment.
    static void signFile(const QString& filePath, const SigningKey& key, const QString& comment);
    // Packs the entries of `folder` (top-level names) into a gzip tar archive, keeping unsafe names;
    // `extraMtree` adds hand-made entries (mtree lines after the "#mtree" header).
    static void pack(const QString& archivePath, const QString& folder, const QStringList& entries,
                     const QString& extraMtree = QString(), const QStringList& extraArguments = {});

    static void writeFile(const QString& path, const QByteArray& content);
    static QByteArray readFile(const QString& path);
    static QString sha256(const QString& path);

private:
    QTemporaryDir m_directory;
    SigningKey m_publisherKey;
    SigningKey m_nextKey;
    SigningKey m_otherKey;
};

// Serves an update the way the update service does: the endpoint answers from <folder>/linux.json
// and the files of the folder are served under /api/v1/app/releases/.
class ReleaseFolderServer {
public:
    explicit ReleaseFolderServer(QString folder);
    QUrl baseURL() const { return m_server.baseURL(); }
    // Publishes an archive, its signature "<archive>.minisig" when there is one, and its digest
    // file with the given content as the newest build, stating the archive's size when given.
    void publish(const QString& version, qint64 build, const QString& archivePath,
                 const QByteArray& digestFile, std::optional<qint64> archiveSize = std::nullopt);
    // Answers the archive's download with this status and body instead of the file.
    void replaceArchive(int status, const QByteArray& body);

private:
    QString m_folder;
    LocalHttpServer m_server;
    std::optional<LocalHttpServer::Response> m_archiveReplacement;
};

// The update service a releases folder is served by: quayline-service when the build has it,
// otherwise the stand-in above.
class ReleaseService {
public:
    ReleaseService(const QString& releasesFolder, const QString& databasePath);
    ~ReleaseService();
    QUrl baseURL() const { return m_baseURL; }
    bool isReferenceService() const { return m_process != nullptr; }

private:
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<ReleaseFolderServer> m_standIn;
    QUrl m_baseURL;
};
