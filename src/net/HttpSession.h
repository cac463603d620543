#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

struct HttpTimeouts {
    // Longest wait for the next bytes of an exchange.
    std::chrono::milliseconds request{10000};
    // Longest duration of a whole exchange, from sending to the last byte.
    std::chrono::milliseconds resource{15000};
};

// How much of an answer one exchange may bring back. Sizes announced by the server and bytes that
// actually arrive both count; the exchange is ended as soon as a limit is passed.
struct HttpLimits {
    // Largest body of a successful (2xx) answer, or of an answer without an HTTP status. A larger one
    // fails the exchange with TransportError::Kind::TooLarge.
    qint64 maxBodyBytes = 4 * 1024 * 1024;
    // Largest body of any other answer. A larger one is dropped: the status is still reported, with an
    // empty body.
    qint64 maxErrorBodyBytes = 16 * 1024;
};

struct HttpResponse {
    // The HTTP status; 0 when the answer came without one (a file: or data: URL).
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
    // HTTP (refused connection, idle or total timeout, TLS failure, a body past its limit) throws
    // TransportError. Redirects are followed within the request's origin (scheme, host and port)
    // only, so that its headers never reach another server: a redirect elsewhere is answered with
    // the redirect's own status. A request with a control character in a header value is not sent.
    QCoro::Task<HttpResponse> get(QNetworkRequest request, HttpLimits limits = {});

    // Takes a body chunk as it arrives; false ends the exchange (for example when a write failed).
    using BodySink = std::function<bool(const QByteArray& chunk)>;
    // Sends a GET and hands the body of the answer, whatever its status, to `sink` as it arrives;
    // gives the HTTP status. At most `maxBytes` of body are taken, as announced or as they arrive:
    // past that the exchange is ended and TransportError::Kind::TooLarge thrown. When the sink ends
    // the exchange, the status known by then is given (0 when none) and the sink's owner knows why.
    // A failure below HTTP throws TransportError as get() does. Redirects follow `redirects`: only a
    // request that carries nothing for its own origin alone may leave it.
    QCoro::Task<int>
    download(QNetworkRequest request, qint64 maxBytes, BodySink sink,
             QNetworkRequest::RedirectPolicy redirects = QNetworkRequest::SameOriginRedirectPolicy);

    // Opens a connection to the origin of `url` (http or https, TLS handshake included) for a request
    // that is to follow, so that the request does not wait for it. Sends nothing; other schemes are
    // ignored. An unused connection closes as an idle one does.
    void connectAhead(const QUrl& url);

    const HttpTimeouts& timeouts() const { return m_timeouts; }

private:
    // Checks the headers, applies the timeouts, the cache and redirect settings, and sends the GET.
    QNetworkReply* send(QNetworkRequest request, QNetworkRequest::RedirectPolicy redirects);

    HttpTimeouts m_timeouts;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};
