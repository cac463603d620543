/*
 * Builds signed update releases on disk and serves them to update tests. SigningKey::generate
 * makes minisign key pairs, and UpdateFixture makes three of them in its temporary folder. It also
 * builds bundle folders, signs them, packs them with bsdtar, and reads and writes files.
 * ReleaseFolderServer answers the update check from linux.json and serves release files from its
 * folder, after publish has copied an archive there and written the digest and metadata.
 * ReleaseService starts the service executable when one is compiled in; otherwise it runs a
 * ReleaseFolderServer over the same folder, and it gives a base URL either way.
 */
#include "UpdateFixture.h"

#include "ReleaseBuilder.h"
#include "update/UpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace quayline;

using namespace Qt::StringLiterals;

SigningKey SigningKey::generate(const QString& folder, const QString& name)
{
    SigningKey key;
    key.publicKeyPath = QDir(folder).filePath(name + u".pub"_s);
    key.secretKeyPath = QDir(folder).filePath(name + u".key"_s);
    // -G generates a key pair, -W leaves the secret key without a password, and -p and -s say
    // where the public and secret keys are written.
    ReleaseBuilder::runTool(u"/usr/bin/minisign"_s,
                            {u"-G"_s, u"-W"_s, u"-p"_s, key.publicKeyPath, u"-s"_s, key.secretKeyPath});
    // The key itself is the last non-empty line of the public key file; the lines before it are a
    // comment.
    key.publicKey =
        QString::fromUtf8(UpdateFixture::readFile(key.publicKeyPath)).split(u'\n', Qt::SkipEmptyParts).last();
    return key;
}

UpdateFixture::UpdateFixture()
{
    // Three separate key pairs, made once per fixture and written into its temporary folder.
    m_publisherKey = SigningKey::generate(m_directory.path(), u"publisher"_s);
    m_nextKey = SigningKey::generate(m_directory.path(), u"next"_s);
    m_otherKey = SigningKey::generate(m_directory.path(), u"other"_s);
}

void UpdateFixture::makeBundle(const QString& bundlePath, const QString& label)
{
    const QDir bundle(bundlePath);
    QDir().mkpath(bundle.filePath(u"bin"_s));
    QDir().mkpath(bundle.filePath(u"lib"_s));
    QDir().mkpath(bundle.filePath(u"share/quayline"_s));
    const QString program = bundle.filePath(u"bin/quayline"_s);
    // The program is a shell script that writes its label to a file named launched two levels
    // above bin, beside the bundle folder, so a test can tell which bundle ran.
    writeFile(program, u"#!/bin/sh\necho %1 > \"$(dirname \"$0\")/../../launched\"\n"_s.arg(label).toUtf8());
    // Adds execute permission for owner, group and others and keeps the existing bits.
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner |
                                       QFileDevice::ExeGroup | QFileDevice::ExeOther);
    writeFile(bundle.filePath(u"lib/libquayline.so.1"_s), "library " + label.toUtf8());
    // The link is relative, so it still resolves once the bundle is moved or unpacked somewhere
    // else.
    QFile::link(u"libquayline.so.1"_s, bundle.filePath(u"lib/libquayline.so"_s));
    writeFile(bundle.filePath(u"share/quayline/readme.txt"_s), "resources");
}

void UpdateFixture::sign(const QString& bundlePath, const SigningKey& key, const QString& comment)
{
    ReleaseBuilder().signBundle(bundlePath, key.secretKeyPath, key.publicKeyPath, comment);
}

void UpdateFixture::signFile(const QString& filePath, const SigningKey& key, const QString& comment)
{
    ReleaseBuilder().signFile(filePath, key.secretKeyPath, comment);
}

void UpdateFixture::pack(const QString& archivePath, const QString& folder, const QStringList& entries,
                         const QString& extraMtree, const QStringList& extraArguments)
{
    // -P keeps absolute paths and parent references in entry names, -c creates, -z compresses with
    // gzip and -f names the archive; the extra arguments come before -C.
    QStringList arguments{u"-P"_s, u"-czf"_s, archivePath};
    arguments += extraArguments;
    arguments += {u"-C"_s, folder};
    arguments += entries;
    // An mtree description is written beside the archive and added with @, so it can add entries
    // that do not exist on disk.
    if (!extraMtree.isEmpty()) {
        const QString mtreeFile = archivePath + u".mtree"_s;
        writeFile(mtreeFile, (u"#mtree\n"_s + extraMtree + u'\n').toUtf8());
        arguments.append(u'@' + mtreeFile);
    }
    ReleaseBuilder::runTool(u"/usr/bin/bsdtar"_s, arguments);
}

void UpdateFixture::writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed write stops the whole run, because a fixture that cannot write its files leaves
    // nothing to test.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
}

QByteArray UpdateFixture::readFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty instead of failing.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString UpdateFixture::sha256(const QString& path)
{
    // Uses the installer's own digest function, so expected and computed hashes share one format.
    return UpdateInstaller::sha256Hex(path);
}

ReleaseFolderServer::ReleaseFolderServer(QString folder)
    : m_folder(std::move(folder))
{
    QDir().mkpath(m_folder);
    m_server.setHandler([this](const LocalHttpServer::Request& request) {
        const QByteArray releasesPrefix = "/api/v1/app/releases/";
        // The update check is matched by prefix, so any query passes. The answer is rebuilt from
        // linux.json on every request, with its file names turned into URLs under the releases
        // prefix.
        if (request.target.startsWith("/api/v1/app/update?")) {
            const QJsonObject release =
                QJsonDocument::fromJson(UpdateFixture::readFile(QDir(m_folder).filePath(u"linux.json"_s)))
                    .object();
            const QString base = m_server.baseURL().toString() + QString::fromLatin1(releasesPrefix);
            QJsonObject answer{{u"latestVersion"_s, release.value(u"latestVersion"_s)},
                               {u"latestBuild"_s, release.value(u"latestBuild"_s)},
                               {u"downloadUrl"_s, base + release.value(u"archive"_s).toString()},
                               {u"checksumUrl"_s, base + release.value(u"digest"_s).toString()}};
            // archiveSize is passed on only when publish recorded one.
            if (release.contains(u"archiveSize"_s))
                answer.insert(u"archiveSize"_s, release.value(u"archiveSize"_s));
            return LocalHttpServer::Response{200, QJsonDocument(answer).toJson(QJsonDocument::Compact)};
        }
        if (request.target.startsWith(releasesPrefix)) {
            const QString name = QString::fromUtf8(request.target.mid(releasesPrefix.size()));
            // After replaceArchive, every .tar.gz request gets that response instead of the file;
            // signature and digest files are still served from the folder.
            if (m_archiveReplacement && name.endsWith(u".tar.gz"_s))
                return *m_archiveReplacement;
            const QString file = QDir(m_folder).filePath(name);
            // Names containing a slash are refused, so only files directly in the folder are
            // served.
            if (name.contains(u'/') || !QFileInfo(file).isFile())
                return LocalHttpServer::Response{404, "no such file", "text/plain"};
            return LocalHttpServer::Response{200, UpdateFixture::readFile(file), "application/octet-stream"};
        }
        return LocalHttpServer::Response{404, "unknown", "text/plain"};
    });
}

void ReleaseFolderServer::publish(const QString& version, qint64 build, const QString& archivePath,
                                  const QByteArray& digestFile, std::optional<qint64> archiveSize)
{
    const QDir folder(m_folder);
    // The archive and its .minisig signature are copied under a fixed name; old copies are removed
    // first because QFile::copy will not overwrite an existing file.
    for (const QString& suffix : {QString(), u".minisig"_s}) {
        QFile::remove(folder.filePath(u"Quayline.tar.gz"_s + suffix));
        QFile::copy(archivePath + suffix, folder.filePath(u"Quayline.tar.gz"_s + suffix));
    }
    UpdateFixture::writeFile(folder.filePath(u"Quayline.tar.gz.sha256"_s), digestFile);
    QJsonObject release{{u"latestVersion"_s, version},
                        {u"latestBuild"_s, build},
                        {u"archive"_s, u"Quayline.tar.gz"_s},
                        {u"digest"_s, u"Quayline.tar.gz.sha256"_s}};
    if (archiveSize)
        release.insert(u"archiveSize"_s, *archiveSize);
    // linux.json is read again on every update check, so publishing again changes the next answer
    // without restarting the server.
    UpdateFixture::writeFile(folder.filePath(u"linux.json"_s), QJsonDocument(release).toJson());
}

void ReleaseFolderServer::replaceArchive(int status, const QByteArray& body)
{
    // The replacement is always served as text/html.
    m_archiveReplacement = LocalHttpServer::Response{status, body, "text/html"};
}

ReleaseService::ReleaseService(const QString& releasesFolder, const QString& databasePath)
{
#ifdef QUAYLINE_SERVICE_EXECUTABLE
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 lets the service pick its own port; it is also told where its database and the
    // release folder are.
    m_process->start(QString::fromUtf8(QUAYLINE_SERVICE_EXECUTABLE),
                     {u"--host"_s, u"127.0.0.1"_s, u"--port"_s, u"0"_s, u"--db"_s, databasePath,
                      u"--releases"_s, releasesFolder});
    if (!m_process->waitForStarted())
        qFatal("quayline-service did not start");
    // It prints one line once it accepts connections.
    QByteArray output;
    // Waits for the first whole line, allowing up to 10 seconds between reads.
    while (!output.contains('\n') && m_process->waitForReadyRead(10000))
        output += m_process->readAllStandardOutput();
    const qsizetype at = output.indexOf("listening on ");
    if (at < 0)
        qFatal("quayline-service did not report its address: %s", output.constData());
    // 13 is the length of "listening on "; the rest of that line, trimmed, is the base URL.
    m_baseURL = QUrl(QString::fromUtf8(output.mid(at + 13)).trimmed());
#else
    Q_UNUSED(databasePath);
    // Without the executable the database path goes unused, and a ReleaseFolderServer serves the
    // same folder inside this process.
    m_standIn = std::make_unique<ReleaseFolderServer>(releasesFolder);
    m_baseURL = m_standIn->baseURL();
#endif
}

ReleaseService::~ReleaseService()
{
    // m_process exists only when the service executable was started: it is asked to stop, killed
    // if it has not finished within 5 seconds, and then waited for.
    if (m_process) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000))
            m_process->kill();
        m_process->waitForFinished();
    }
}
