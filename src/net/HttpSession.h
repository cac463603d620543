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

namespace quayline {

struct HttpTimeouts {
    // Longest wait for the next bytes of an exchange (a stall).
    std::chrono::milliseconds request{10000};
    // Longest duration of a whole exchange, from sending to the last byte. Downloads have none: they
    // end on a stall or at their size limit.
    std::chrono::milliseconds resource{15000};
};

// Whether bytes have stopped coming: no progress for longer than the limit, by a monotonic clock.
class StallWatch {
public:
    using MonotonicClock = std::function<std::chrono::milliseconds()>;
    // The clock of the system's monotonic time.
    static MonotonicClock steadyClock();

    StallWatch(std::chrono::milliseconds limit, MonotonicClock clock);
    // Bytes arrived now.
    void progressed();
    // No bytes since the last progress (or since the watch was made) for longer than the limit.
    bool isStalled() const;

private:
    std::chrono::milliseconds m_limit;
    MonotonicClock m_clock;
    std::chrono::milliseconds m_last;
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
    // gives the HTTP status. There is no limit on the whole exchange: it ends when no bytes have come
    // for the request timeout (a stall, TransportError::timedOut()), measured by the session's clock. At most
    // `maxBytes` of body are taken, as announced or as they arrive: past that the exchange is ended and
    // TransportError::Kind::TooLarge thrown. When the sink ends the exchange, the status known by then is
    // given (0 when none) and the sink's owner knows why. A failure below HTTP throws TransportError as get()
    // does. Redirects follow `redirects`: only a request that carries nothing for its own origin alone may
    // leave it.
    QCoro::Task<int>
    download(QNetworkRequest request, qint64 maxBytes, BodySink sink,
             QNetworkRequest::RedirectPolicy redirects = QNetworkRequest::SameOriginRedirectPolicy);

    // Opens a connection to the origin of `url` (http or https, TLS handshake included) for a request
    // that is to follow, so that the request does not wait for it. Sends nothing; other schemes are
    // ignored. An unused connection closes as an idle one does.
    void connectAhead(const QUrl& url);

    const HttpTimeouts& timeouts() const { return m_timeouts; }
    // The monotonic clock a download's stall is measured by, and how often it is looked at (tests).
    void setStallClock(StallWatch::MonotonicClock clock, std::chrono::milliseconds checkInterval);

private:
    // Checks the headers, applies the timeouts, the cache and redirect settings, and sends the GET;
    // without `transferTimeout` the reply has no idle timeout of its own.
    QNetworkReply* send(QNetworkRequest request, QNetworkRequest::RedirectPolicy redirects,
                        bool transferTimeout = true);

    HttpTimeouts m_timeouts;
    StallWatch::MonotonicClock m_stallClock = StallWatch::steadyClock();
    std::chrono::milliseconds m_stallCheckInterval{1000};
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace quayline
