#pragma once

#include "MarketDataServer.h"
#include "ops/ServiceOptions.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quayline::server::testing {

using Headers = std::multimap<std::string, std::string>;

// An answer read off the wire.
struct RawResponse {
    int status = 0;
    std::string headers; // header block, lines separated by CRLF
    std::string body;
    std::string header(const std::string& name) const;
};
using Reply = std::optional<RawResponse>; // nothing when no well-formed answer came

// A blocking HTTP/1.1 client of 127.0.0.1:port, one connection per request.
class TestClient {
public:
    explicit TestClient(int port)
        : m_port(port)
    {
    }
    Reply get(const std::string& target, const Headers& headers = {}) const;

private:
    int m_port;
};

// A quayline-service running in-process on 127.0.0.1 and a free port, with its database and releases
// folder in a private temporary directory. stop() and start() again give a new server object on the
// same database, as a restart would.
class ServiceHarness {
public:
    using Configure = std::function<void(ServiceOptions&)>;

    explicit ServiceHarness(const Configure& configure = {}, MarketDataServer::WallClock clock = {});
    ~ServiceHarness();
    ServiceHarness(const ServiceHarness&) = delete;
    ServiceHarness& operator=(const ServiceHarness&) = delete;

    void start();
    void stop();

    int port() const { return m_port; }
    std::string origin() const;
    TestClient client() const { return TestClient(m_port); }
    const ServiceOptions& options() const { return m_options; }
    std::string databasePath() const { return m_options.databasePath.string(); }
    std::string releasesFolder() const { return m_options.releasesFolder.string(); }
    // The temporary directory holding the database and the releases folder.
    std::string workFolder() const;

    // Headers of the desktop client: token, install id (unless empty) and, when given, the selection.
    Headers appHeaders(const std::string& installID, const std::optional<std::string>& selection = {}) const;

    // GET /api/v1/app/bootstrap with appHeaders(). Fails the test (QVERIFY-style) when nothing answers.
    Reply bootstrap(const std::string& installID, const std::optional<std::string>& selection = {}) const;

private:
    QTemporaryDir m_dir;
    ServiceOptions m_options;
    MarketDataServer::WallClock m_clock;
    std::unique_ptr<MarketDataServer> m_server;
    std::thread m_thread;
    int m_port = 0;
};

// The default token of the service, as the desktop client sends it.
std::string defaultToken();

// Sends request as it is over a plain socket and reads one answer (status 0 when none came).
RawResponse rawExchange(int port, const std::string& request);
// Reads one answer from a connected socket (status 0 when none came).
RawResponse readResponse(int fd);
// The answer at the start of data (status 0 when it holds none).
RawResponse parseResponse(const std::string& data);
// A blocking TCP connection to 127.0.0.1:port from the given local address, or -1.
int connectTo(int port, const char* fromAddress = "127.0.0.1");

QJsonObject jsonObject(const std::string& body);
QStringList stringList(const QJsonValue& array);
// The "id" of every object in an array.
QStringList idsOf(const QJsonValue& array);

} // namespace quayline::server::testing
