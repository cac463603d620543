#include "ServiceHarness.h"

#include "feeds/SimulatedFeed.h"

#include <QDir>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace quayline::server::testing {

ServiceHarness::ServiceHarness(const Configure& configure, MarketDataServer::WallClock clock)
    : m_clock(std::move(clock))
{
    if (!m_dir.isValid()) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    const QDir dir(m_dir.path());
    dir.mkpath(QStringLiteral("releases"));
    m_options.host = "127.0.0.1";
    m_options.port = 0;
    m_options.databasePath = dir.filePath(QStringLiteral("service.sqlite3")).toStdString();
    m_options.releasesFolder = dir.filePath(QStringLiteral("releases")).toStdString();
    if (configure) {
        configure(m_options);
    }
    start();
}

ServiceHarness::~ServiceHarness()
{
    stop();
}

void ServiceHarness::start()
{
    stop();
    const std::set<std::string, std::less<>> unavailable(m_options.unavailable.begin(),
                                                         m_options.unavailable.end());
    m_server = std::make_unique<MarketDataServer>(
        m_options, std::make_shared<SimulatedFeed>(m_options.seed, unavailable), Catalogue::bundled(),
        m_clock);
    m_port = m_server->bind();
    m_thread = std::thread([server = m_server.get()] { server->run(); });
}

void ServiceHarness::stop()
{
    if (!m_server) {
        return;
    }
    m_server->stop();
    m_thread.join();
    m_server.reset();
}

std::string ServiceHarness::origin() const
{
    return m_server ? m_server->origin() : std::string();
}

std::string ServiceHarness::workFolder() const
{
    return m_dir.path().toStdString();
}

Headers ServiceHarness::appHeaders(const std::string& installID,
                                   const std::optional<std::string>& selection) const
{
    Headers headers = {
        {"User-Agent", "Quayline/Dev (local)"},
        {"X-Peltra-App-Version", "Dev"},
        {"X-Peltra-App-Build", "local"},
        {"Authorization", "Bearer " + defaultToken()},
    };
    if (!installID.empty()) {
        headers.emplace("X-Peltra-Install-Id", installID);
    }
    if (selection) {
        headers.emplace("X-Peltra-Selected-Instruments", *selection);
    }
    return headers;
}

Reply ServiceHarness::bootstrap(const std::string& installID,
                                const std::optional<std::string>& selection) const
{
    return client().get("/api/v1/app/bootstrap", appHeaders(installID, selection));
}

std::string defaultToken()
{
    return ServiceOptions().tokens.front();
}

std::string RawResponse::header(const std::string& name) const
{
    std::size_t start = 0;
    while (start < headers.size()) {
        std::size_t end = headers.find("\r\n", start);
        if (end == std::string::npos) {
            end = headers.size();
        }
        const std::string line = headers.substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon == name.size()) {
            bool same = true;
            for (std::size_t i = 0; i < colon; ++i) {
                same = same && std::tolower(static_cast<unsigned char>(line[i])) ==
                                   std::tolower(static_cast<unsigned char>(name[i]));
            }
            if (same) {
                std::size_t valueStart = colon + 1;
                while (valueStart < line.size() && line[valueStart] == ' ') {
                    ++valueStart;
                }
                return line.substr(valueStart);
            }
        }
        start = end + 2;
    }
    return {};
}

int connectTo(int port, const char* fromAddress)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, fromAddress, &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

RawResponse readResponse(int fd)
{
    RawResponse response;
    std::string data;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        data.append(buffer, static_cast<std::size_t>(n));
        // One response is enough: stop once its body is complete.
        const std::size_t headerEnd = data.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
            response.headers = data.substr(0, headerEnd);
            const std::string length = response.header("Content-Length");
            if (!length.empty() && data.size() >= headerEnd + 4 + std::stoul(length)) {
                break;
            }
        }
    }
    return parseResponse(data);
}

RawResponse parseResponse(const std::string& data)
{
    RawResponse response;
    const std::size_t headerEnd = data.find("\r\n\r\n");
    if (data.rfind("HTTP/1.", 0) != 0 || headerEnd == std::string::npos) {
        return response;
    }
    response.status = std::atoi(data.c_str() + data.find(' ') + 1);
    response.headers = data.substr(0, headerEnd);
    response.body = data.substr(headerEnd + 4);
    const std::string length = response.header("Content-Length");
    if (!length.empty() && response.body.size() > std::stoul(length)) {
        response.body.resize(std::stoul(length));
    }
    return response;
}

RawResponse rawExchange(int port, const std::string& request)
{
    const int fd = connectTo(port);
    if (fd < 0) {
        return {};
    }
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    RawResponse response = readResponse(fd);
    ::close(fd);
    return response;
}

Reply TestClient::get(const std::string& target, const Headers& headers) const
{
    std::string request = "GET " + target + " HTTP/1.1\r\n";
    if (headers.find("Host") == headers.end()) {
        request += "Host: 127.0.0.1:" + std::to_string(m_port) + "\r\n";
    }
    for (const auto& [name, value] : headers) {
        request += name + ": " + value + "\r\n";
    }
    request += "Connection: close\r\n\r\n";
    RawResponse response = rawExchange(m_port, request);
    if (response.status == 0) {
        return std::nullopt;
    }
    return response;
}

QJsonObject jsonObject(const std::string& body)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

QStringList stringList(const QJsonValue& array)
{
    QStringList out;
    for (const QJsonValue& value : array.toArray()) {
        out << value.toString();
    }
    return out;
}

QStringList idsOf(const QJsonValue& array)
{
    QStringList out;
    for (const QJsonValue& value : array.toArray()) {
        out << value.toObject().value(QStringLiteral("id")).toString();
    }
    return out;
}

} // namespace quayline::server::testing
