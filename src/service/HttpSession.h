#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QUrl>
#include <chrono>
#include <memory>

class QNetworkAccessManager;

struct HttpTimeouts {
    // Longest wait for the next bytes of an exchange.
    std::chrono::milliseconds request{10000};
    // Longest duration of a whole exchange, from sending to the last byte.
    std::chrono::milliseconds resource{15000};
};

struct HttpResponse {
    int status = 0;
    QByteArray body;
};

// One HTTP client with its own connection pool and timeouts, and nothing kept on disk: no cache,
// no persistent cookies, no stored credentials. Each collaborator that talks to the network owns one,
// so a slow exchange of one never holds up another.
class HttpSession {
public:
    explicit HttpSession(HttpTimeouts timeouts);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Sends a GET and waits for the whole answer. Any HTTP status is a response; a failure below
    // HTTP (refused connection, idle or total timeout, TLS failure) throws TransportError.
    QCoro::Task<HttpResponse> get(QNetworkRequest request);

    const HttpTimeouts& timeouts() const { return m_timeouts; }
    QNetworkAccessManager& manager() { return *m_manager; }

private:
    HttpTimeouts m_timeouts;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};
