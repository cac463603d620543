/*
 * Checks that the service harness serves HTTPS when given a certificate and key, and that it
 * refuses to start when the key is missing or is not a key. initTestCase writes one self-signed
 * certificate and key into a temporary folder, and both tests read them through the fixture
 * fields, so it must run first, as QtTest ensures. Requests go through a small OpenSSL client that
 * sets no verification, so the throw-away certificate needs no trust setup.
 */
#include "ServiceHarness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <cstdio>

using namespace quayline::server;
using namespace quayline::server::testing;

namespace {

// Writes a throw-away self-signed certificate for 127.0.0.1 and its key as PEM files.
bool writeSelfSignedCertificate(const std::string& certificatePath, const std::string& keyPath)
{
    // A null key or a failed X509_new makes ok false and skips every later step, and the frees at
    // the end accept null.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* certificate = X509_new();
    bool ok = key && certificate;
    if (ok) {
        // Version 2 means X.509 v3 because the field counts from zero; the certificate is valid
        // from now for 3600 seconds, one hour.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        const unsigned char commonName[] = "127.0.0.1";
        // Length -1 makes OpenSSL read the text up to its NUL; the same name then becomes the
        // issuer, which makes the certificate self-signed.
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, commonName, -1, -1, 0);
        X509_set_issuer_name(certificate, name);
        // X509_sign returns the signature size, so any positive value is success.
        ok = X509_sign(certificate, key, EVP_sha256()) > 0;
    }
    if (ok) {
        // Both files are opened before either write, so one check covers both open failures; each
        // handle that opened is closed whatever the writes returned.
        FILE* keyFile = std::fopen(keyPath.c_str(), "w");
        FILE* certificateFile = std::fopen(certificatePath.c_str(), "w");
        // The key is written with no cipher or passphrase callback, so the service can load it
        // without a prompt.
        ok = keyFile && certificateFile &&
             PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
             PEM_write_X509(certificateFile, certificate) == 1;
        if (keyFile) {
            std::fclose(keyFile);
        }
        if (certificateFile) {
            std::fclose(certificateFile);
        }
    }
    X509_free(certificate);
    EVP_PKEY_free(key);
    return ok;
}

// GET over TLS (the certificate is not verified: it is the test's own), reading until the service closes.
Reply tlsGet(int port, const std::string& target, const Headers& headers = {})
{
    // Connection: close asks the service to end the connection after its reply, which lets the
    // read loop below stop on its own.
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers) {
        request += name + ": " + value + "\r\n";
    }
    request += "\r\n";

    const int fd = connectTo(port);
    // No verify mode is set on the context, so the handshake accepts the self-signed certificate.
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* tls = context ? SSL_new(context) : nullptr;
    std::string data;
    // Each step runs only if the one before succeeded; if any fails, data stays empty.
    if (fd >= 0 && tls && SSL_set_fd(tls, fd) == 1 && SSL_connect(tls) == 1 &&
        SSL_write(tls, request.data(), static_cast<int>(request.size())) ==
            static_cast<int>(request.size())) {
        char buffer[16384];
        // The loop reads until SSL_read returns zero or less, meaning the peer closed or an error
        // occurred; whatever arrived is still parsed.
        for (int n = 0; (n = SSL_read(tls, buffer, sizeof buffer)) > 0;) {
            data.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // The SSL object does not own the socket, so the descriptor is closed separately after the TLS
    // objects are freed.
    SSL_free(tls);
    SSL_CTX_free(context);
    if (fd >= 0) {
        ::close(fd);
    }
    RawResponse response = parseResponse(data);
    // A status of 0 becomes an empty Reply, which the tests check as false.
    return response.status == 0 ? Reply{} : Reply{response};
}

} // namespace

class TestTlsTransport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void servesHttpsWithCertificateAndKey();
    void refusesUnusableCertificate();

private:
    QTemporaryDir m_dir;
    std::string m_certificate;
    std::string m_key;
};

void TestTlsTransport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_certificate = m_dir.filePath(QStringLiteral("cert.pem")).toStdString();
    m_key = m_dir.filePath(QStringLiteral("key.pem")).toStdString();
    // A failure here ends the run, because every test depends on these two files.
    QVERIFY(writeSelfSignedCertificate(m_certificate, m_key));
}

void TestTlsTransport::servesHttpsWithCertificateAndKey()
{
    ServiceHarness service([&](ServiceOptions& options) {
        // Setting both paths is what makes the harness serve TLS, as the https origin checked
        // below confirms.
        options.certificatePath = m_certificate;
        options.privateKeyPath = m_key;
    });
    // The update endpoint needs a manifest for the platform; here only the scheme of its download
    // link is checked.
    QFile manifest(
        QDir(QString::fromStdString(service.releasesFolder())).filePath(QStringLiteral("linux.json")));
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    manifest.write(
        R"({"latestVersion": "1.0", "latestBuild": 1, "archive": "a.tar.gz", "digest": "a.sha256"})");
    manifest.close();
    QVERIFY(service.origin().starts_with("https://127.0.0.1:"));

    const auto bootstrap = tlsGet(service.port(), "/api/v1/app/bootstrap", service.appHeaders("TLS-INSTALL"));
    QVERIFY(bootstrap);
    QCOMPARE(bootstrap->status, 200);

    // The download link must use https, so a TLS service hands out links that lead back to TLS.
    const auto update = tlsGet(service.port(), "/api/v1/app/update?platform=linux&version=1&build=1");
    QVERIFY(update);
    QVERIFY(jsonObject(update->body)
                .value(QStringLiteral("downloadUrl"))
                .toString()
                .startsWith(QStringLiteral("https://")));

    // Plain HTTP on the TLS port gets no answer.
    const auto plain = service.client().get("/api/v1/app/update?platform=linux");
    // The test passes with either no reply or a non-200 status, since plain bytes sent to a TLS
    // listener may fail in either way.
    QVERIFY(!plain || plain->status != 200);
}

void TestTlsTransport::refusesUnusableCertificate()
{
    const auto configure = [&](ServiceOptions& options) {
        options.certificatePath = m_certificate;
        options.privateKeyPath = m_dir.filePath(QStringLiteral("missing-key.pem")).toStdString();
    };
    // A key path that does not exist must make construction throw rather than start the service.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ServiceHarness{configure});

    // A key that is there but is not one: the certificate file itself.
    const auto wrongKey = [&](ServiceOptions& options) {
        options.certificatePath = m_certificate;
        options.privateKeyPath = m_certificate;
    };
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ServiceHarness{wrongKey});
}

QTEST_GUILESS_MAIN(TestTlsTransport)
#include "tst_tlstransport.moc"
