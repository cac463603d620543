/*
 * Tests the update endpoint: manifest answers for each platform, the origin used in its links, the
 * serving of published files, and the refusal of any name that would leave the releases folder.
 * One harness fixture is shared by all tests. initTestCase fills its releases folder with
 * manifests, an archive, a digest, a hidden file, a subfolder and links, and puts a secret file in
 * the work folder outside it. The later tests read those files, so they rely on initTestCase
 * running first. Each answer is checked for its status, for its JSON message and for leaks of
 * secret content.
 */
#include "ServiceHarness.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <unistd.h>

using namespace quayline::server;
using namespace quayline::server::testing;

namespace {

// QVERIFY2 in a void helper returns only from the helper, so a failed open is recorded but the
// caller goes on; the file is closed when it leaves scope.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

// Archive bytes with a NUL and high bytes, so a text-mode or truncated copy shows.
const QByteArray kArchive = (QByteArray::fromHex("1f8b0800") + QByteArray("archive") + QByteArray(1, '\0') +
                             QByteArray::fromHex("fffe0d0a") + QByteArray(" body"))
                                .repeated(5000);
// A 64-digit hex value, two spaces and the archive name. It is compared byte for byte, so the
// trailing newline must survive the trip.
const QByteArray kDigest =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef  Quayline-linux-42.tar.gz\n";

} // namespace

// m_service is built with the fixture object and lives through every test, so each test sees the
// files initTestCase wrote.
class TestUpdateEndpoint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void answersManifest_data();
    void answersManifest();
    void linksUseConfiguredPublicBaseURL();
    void servesPublishedFiles();
    void refusesPathsOutsideTheFolder_data();
    void refusesPathsOutsideTheFolder();

private:
    ServiceHarness m_service;
};

void TestUpdateEndpoint::initTestCase()
{
    const QDir releases(QString::fromStdString(m_service.releasesFolder()));
    // archiveSize 6000000000 is above the 32-bit range (about 4.29e9), so getting it back
    // unchanged shows the size is kept as a 64-bit value.
    writeFile(releases.filePath(QStringLiteral("linux.json")),
              R"({"latestVersion": "1.2.0", "latestBuild": 42, "archive": "Quayline-linux-42.tar.gz",
                  "digest": "Quayline-linux-42.tar.gz.sha256", "archiveSize": 6000000000})");
    // The windows manifest gives latestBuild as text, and answersManifest expects the service to
    // answer it with 500.
    writeFile(
        releases.filePath(QStringLiteral("windows.json")),
        R"({"latestVersion": "1.2.0", "latestBuild": "42", "archive": "a.zip", "digest": "a.zip.sha256"})");
    writeFile(releases.filePath(QStringLiteral("Quayline-linux-42.tar.gz")), kArchive);
    writeFile(releases.filePath(QStringLiteral("Quayline-linux-42.tar.gz.sha256")), kDigest);
    // The hidden file, the inner file and the secret each hold a marker text;
    // refusesPathsOutsideTheFolder searches every error body for these markers.
    writeFile(releases.filePath(QStringLiteral(".hidden")), "HIDDEN");
    QVERIFY(releases.mkpath(QStringLiteral("sub")));
    writeFile(releases.filePath(QStringLiteral("sub/inner.txt")), "INNER");
    const QString secret =
        QDir(QString::fromStdString(m_service.workFolder())).filePath(QStringLiteral("secret.txt"));
    writeFile(secret, "TOP-SECRET");
    // Only regular files are served: a link, wherever it points, is not followed.
    QVERIFY(QFile::link(secret, releases.filePath(QStringLiteral("outside.txt"))));
    // This link points at a published file, so its 404 shows the refusal comes from it being a
    // link, not from where it points.
    QVERIFY(QFile::link(releases.filePath(QStringLiteral("Quayline-linux-42.tar.gz.sha256")),
                        releases.filePath(QStringLiteral("linked.sha256"))));
    // Nor a hard link: it is the file of some other place, whatever the folder says.
    QCOMPARE(::link(QFile::encodeName(secret).constData(),
                    QFile::encodeName(releases.filePath(QStringLiteral("hardlinked.txt"))).constData()),
             0);
}

// Each row gives the query string, an optional Host value, the expected status and the expected
// link origin.
void TestUpdateEndpoint::answersManifest_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("host"); // empty: the client's own Host header
    QTest::addColumn<int>("expectedStatus");
    QTest::addColumn<QString>("expectedOrigin"); // "{bound}" stands for the service's own origin

    const QString linux = QStringLiteral("platform=linux&version=1.0.0&build=7");
    QTest::newRow("links built from the configuration")
        << linux << QString() << 200 << QStringLiteral("{bound}");
    // A Host header must not change the links, and a Host value holding a slash and a query must
    // not be copied into them either.
    QTest::newRow("links never follow the request's Host")
        << linux << QStringLiteral("updates.example.test:8443") << 200 << QStringLiteral("{bound}");
    QTest::newRow("Host that is not a plain name is not echoed")
        << linux << QStringLiteral("evil.test/x?y=") << 200 << QStringLiteral("{bound}");
    QTest::newRow("version and build are optional")
        << QStringLiteral("platform=linux") << QString() << 200 << QStringLiteral("{bound}");
    // One platform has no manifest file and one is unknown; both give 404, as does a platform
    // value that decodes to a relative path.
    QTest::newRow("platform without a manifest")
        << QStringLiteral("platform=macos&version=1&build=1") << QString() << 404 << QString();
    QTest::newRow("unknown platform")
        << QStringLiteral("platform=beos&version=1&build=1") << QString() << 404 << QString();
    QTest::newRow("platform as a path")
        << QStringLiteral("platform=..%2Fsecret") << QString() << 404 << QString();
    // Without a platform the request is malformed (400), while a broken manifest is a server fault
    // (500).
    QTest::newRow("missing platform") << QStringLiteral("version=1&build=1") << QString() << 400 << QString();
    QTest::newRow("manifest with a string build")
        << QStringLiteral("platform=windows") << QString() << 500 << QString();
}

void TestUpdateEndpoint::answersManifest()
{
    QFETCH(QString, query);
    QFETCH(QString, host);
    QFETCH(int, expectedStatus);
    QFETCH(QString, expectedOrigin);

    Headers headers; // the client sends none of its application headers here
    // An empty host column keeps the client's own Host; otherwise this value is sent as Host.
    if (!host.isEmpty()) {
        headers.emplace("Host", host.toStdString());
    }
    const auto result = m_service.client().get("/api/v1/app/update?" + query.toStdString(), headers);
    QVERIFY(result);
    QCOMPARE(result->status, expectedStatus);
    // Error answers are JSON too, so the content type is checked before the status is looked at.
    QCOMPARE(result->header("Content-Type"), std::string("application/json"));
    const QJsonObject body = jsonObject(result->body);
    // For an error status, a non-empty message is all that is required.
    if (expectedStatus != 200) {
        QVERIFY(!body.value(QStringLiteral("message")).toString().isEmpty());
        return;
    }
    // The {bound} placeholder is replaced by the fixture's own origin, so the rows do not depend
    // on its port.
    const QString origin = expectedOrigin == QStringLiteral("{bound}")
                               ? QString::fromStdString(m_service.origin())
                               : expectedOrigin;
    QCOMPARE(body.value(QStringLiteral("latestVersion")).toString(), QStringLiteral("1.2.0"));
    // QJsonValue stores every number as a double, so isDouble confirms the build came as a JSON
    // number, not as text.
    QVERIFY(body.value(QStringLiteral("latestBuild")).isDouble());
    QCOMPARE(body.value(QStringLiteral("latestBuild")).toInteger(), 42);
    // The size the release states is passed on: clients take no larger archive.
    QCOMPARE(body.value(QStringLiteral("archiveSize")).toInteger(), 6000000000LL);
    QCOMPARE(body.value(QStringLiteral("downloadUrl")).toString(),
             origin + QStringLiteral("/api/v1/app/releases/Quayline-linux-42.tar.gz"));
    QCOMPARE(body.value(QStringLiteral("checksumUrl")).toString(),
             origin + QStringLiteral("/api/v1/app/releases/Quayline-linux-42.tar.gz.sha256"));
}

void TestUpdateEndpoint::linksUseConfiguredPublicBaseURL()
{
    // A second harness shares the fixture's releases folder but sets a public base URL, and links
    // must then start with that URL instead of the bound address.
    ServiceHarness service([&](ServiceOptions& options) {
        options.releasesFolder = m_service.releasesFolder();
        options.publicBaseURL = "https://downloads.example.test";
    });
    const auto result = service.client().get("/api/v1/app/update?platform=linux&version=1&build=1");
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    QCOMPARE(jsonObject(result->body).value(QStringLiteral("downloadUrl")).toString(),
             QStringLiteral("https://downloads.example.test/api/v1/app/releases/Quayline-linux-42.tar.gz"));
}

void TestUpdateEndpoint::servesPublishedFiles()
{
    // Follow the links of the manifest, as the update flow does.
    const auto manifest = m_service.client().get("/api/v1/app/update?platform=linux&version=1&build=1");
    QVERIFY(manifest);
    const QJsonObject body = jsonObject(manifest->body);
    const std::string origin = m_service.origin();
    const std::string download = body.value(QStringLiteral("downloadUrl")).toString().toStdString();
    const std::string checksum = body.value(QStringLiteral("checksumUrl")).toString().toStdString();
    QVERIFY(download.starts_with(origin) && checksum.starts_with(origin));

    // Cutting the origin off leaves the request path, which the same client can fetch from the
    // harness.
    const auto archive = m_service.client().get(download.substr(origin.size()));
    QVERIFY(archive);
    QCOMPARE(archive->status, 200);
    QCOMPARE(archive->header("Content-Type"), std::string("application/octet-stream"));
    // Comparing the whole body catches any byte changed, dropped or added around the NUL, the high
    // bytes and the CR LF pair.
    QCOMPARE(QByteArray::fromStdString(archive->body), kArchive);

    const auto digest = m_service.client().get(checksum.substr(origin.size()));
    QVERIFY(digest);
    QCOMPARE(digest->status, 200);
    QCOMPARE(QByteArray::fromStdString(digest->body), kDigest);
}

// Names that decode to a path, a separator, a leading dot or a NUL must give 400; plain names that
// are missing, a folder, or a link of either kind must give 404.
void TestUpdateEndpoint::refusesPathsOutsideTheFolder_data()
{
    QTest::addColumn<QString>("name"); // appended to /api/v1/app/releases/ as sent on the wire
    QTest::addColumn<int>("expectedStatus");

    QTest::newRow("parent directory") << QStringLiteral("../secret.txt") << 400;
    QTest::newRow("two levels up") << QStringLiteral("../../releases/../secret.txt") << 400;
    QTest::newRow("encoded parent directory") << QStringLiteral("..%2Fsecret.txt") << 400;
    QTest::newRow("encoded dots and slash") << QStringLiteral("%2e%2e%2fsecret.txt") << 400;
    QTest::newRow("subdirectory") << QStringLiteral("sub/inner.txt") << 400;
    QTest::newRow("encoded subdirectory") << QStringLiteral("sub%2Finner.txt") << 400;
    QTest::newRow("absolute path") << QStringLiteral("%2Fetc%2Fpasswd") << 400;
    QTest::newRow("hidden file") << QStringLiteral(".hidden") << 400;
    QTest::newRow("embedded NUL") << QStringLiteral("linux.json%00.tar.gz") << 400;
    QTest::newRow("backslash") << QStringLiteral("..%5Csecret.txt") << 400;
    QTest::newRow("plain name that does not exist") << QStringLiteral("missing.tar.gz") << 404;
    QTest::newRow("folder itself") << QStringLiteral("sub") << 404;
    QTest::newRow("symbolic link to a file outside") << QStringLiteral("outside.txt") << 404;
    QTest::newRow("symbolic link to a published file") << QStringLiteral("linked.sha256") << 404;
    QTest::newRow("hard link to a file outside") << QStringLiteral("hardlinked.txt") << 404;
}

void TestUpdateEndpoint::refusesPathsOutsideTheFolder()
{
    QFETCH(QString, name);
    QFETCH(int, expectedStatus);

    // The request is built by hand, so the name goes on the wire exactly as the row spells it,
    // percent escapes included.
    const RawResponse response = rawExchange(
        m_service.port(), "GET /api/v1/app/releases/" + name.toStdString() + " HTTP/1.1\r\nHost: x\r\n\r\n");
    QCOMPARE(response.status, expectedStatus);
    QVERIFY(!jsonObject(response.body).value(QStringLiteral("message")).toString().isEmpty());
    // No marker text written by initTestCase may show up in any refusal.
    for (const char* secret : {"TOP-SECRET", "INNER", "HIDDEN"}) {
        QVERIFY(response.body.find(secret) == std::string::npos);
    }
}

QTEST_GUILESS_MAIN(TestUpdateEndpoint)
#include "tst_updateendpoint.moc"
