#include "net/HttpSession.h"

#include "net/AppError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <algorithm>
#include <coroutine>

namespace quayline {

namespace {
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    // Qt reports HTTP error statuses as content, protocol or server errors (codes from 201 up); those
    // are answers. Codes below 200 are failures of the connection or the proxy.
    return error == QNetworkReply::NoError || static_cast<int>(error) >= 201;
}
// Waits for a reply to finish, at most `total`; past that the reply is aborted. The coroutine resumes
// directly from the reply's finished() signal, not through a queued call, so that aborting the reply
// while its session is being destroyed still lets the waiting coroutine run to its end.
class FinishedAwaiter {
public:
    FinishedAwaiter(QNetworkReply* reply, std::chrono::milliseconds total)
        : m_reply(reply)
        , m_total(total)
    {
    }
    bool await_ready() const noexcept { return m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // No total (zero): only the reply's own end resumes.
        if (m_total <= std::chrono::milliseconds::zero()) {
            QObject::connect(
                m_reply, &QNetworkReply::finished, m_reply, [waiting] { waiting.resume(); },
                Qt::DirectConnection);
            return;
        }
        auto* timer = new QTimer(m_reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, m_reply, [this] {
            m_timedOut = true;
            m_reply->abort();
        });
        QObject::connect(
            m_reply, &QNetworkReply::finished, m_reply,
            [waiting, timer] {
                timer->stop();
                waiting.resume();
            },
            Qt::DirectConnection);
        timer->start(m_total);
    }
    // False when the total time ran out.
    bool await_resume() const noexcept { return !m_timedOut; }

private:
    QNetworkReply* m_reply;
    std::chrono::milliseconds m_total;
    bool m_timedOut = false;
};

bool isAnswerWithoutStatus(QNetworkReply::NetworkError error)
{
    // A file: or data: URL answers without an HTTP status; a missing file is reported as a content
    // error (codes 201 to 299). Unknown schemes and failures of the connection are not answers.
    const int code = static_cast<int>(error);
    return error == QNetworkReply::NoError || (code >= 201 && code <= 299);
}

bool hasControlCharacter(const QByteArray& value)
{
    return std::any_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Watches the size of a reply's body as it arrives and ends the exchange once it passes its limit:
// the limit of a successful answer (or one without a status) fails the exchange, the limit of an
// error answer only drops its body.
class BodyLimit {
public:
    enum class Outcome { WithinLimit, TooLarge, Dropped };

    BodyLimit(QNetworkReply* reply, HttpLimits limits)
        : m_reply(reply)
        , m_limits(limits)
    {
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] { check(); });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { check(); });
    }
    BodyLimit(const BodyLimit&) = delete;
    BodyLimit& operator=(const BodyLimit&) = delete;
    ~BodyLimit() { QObject::disconnect(m_reply, nullptr, m_reply, nullptr); }

    Outcome outcome() const { return m_outcome; }

private:
    void check()
    {
        if (m_outcome != Outcome::WithinLimit)
            return;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool isError = status.isValid() && (status.toInt() < 200 || status.toInt() > 299);
        const qint64 limit = isError ? m_limits.maxErrorBodyBytes : m_limits.maxBodyBytes;
        const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 size =
            std::max(announced.isValid() ? announced.toLongLong() : 0, m_reply->bytesAvailable());
        if (size <= limit)
            return;
        m_outcome = isError ? Outcome::Dropped : Outcome::TooLarge;
        // Ends the exchange; the waiting coroutine resumes from the finished() this emits.
        m_reply->abort();
    }

    QNetworkReply* m_reply;
    HttpLimits m_limits;
    Outcome m_outcome = Outcome::WithinLimit;
};

// Hands a reply's body to a sink as it arrives, whatever the status, and ends the exchange once the
// body passes its limit (as announced or as it arrives) or the sink refuses a chunk.
class StreamedBody {
public:
    enum class Outcome { WithinLimit, TooLarge, Stopped };

    StreamedBody(QNetworkReply* reply, qint64 maxBytes, HttpSession::BodySink sink)
        : m_reply(reply)
        , m_maxBytes(maxBytes)
        , m_sink(std::move(sink))
    {
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] { checkAnnounced(); });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { drain(); });
    }
    StreamedBody(const StreamedBody&) = delete;
    StreamedBody& operator=(const StreamedBody&) = delete;
    ~StreamedBody() { QObject::disconnect(m_reply, nullptr, m_reply, nullptr); }

    // Takes what has arrived; also called once the reply has finished, for the last bytes.
    void drain()
    {
        if (m_outcome != Outcome::WithinLimit || !m_reply->isOpen())
            return;
        const QByteArray chunk = m_reply->readAll();
        if (chunk.isEmpty())
            return;
        m_received += chunk.size();
        if (m_received > m_maxBytes)
            return end(Outcome::TooLarge);
        if (!m_sink(chunk))
            end(Outcome::Stopped);
    }

    Outcome outcome() const { return m_outcome; }

private:
    void checkAnnounced()
    {
        const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (m_outcome == Outcome::WithinLimit && announced.isValid() && announced.toLongLong() > m_maxBytes)
            end(Outcome::TooLarge);
    }

    void end(Outcome outcome)
    {
        m_outcome = outcome;
        // The waiting coroutine resumes from the finished() this emits.
        if (m_reply->isRunning())
            m_reply->abort();
    }

    QNetworkReply* m_reply;
    qint64 m_maxBytes;
    HttpSession::BodySink m_sink;
    qint64 m_received = 0;
    Outcome m_outcome = Outcome::WithinLimit;
};
} // namespace

HttpSession::HttpSession(HttpTimeouts timeouts)
    : m_timeouts(timeouts)
    , m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setCache(nullptr);
}

HttpSession::~HttpSession()
{
    // End every exchange still in flight, so that the coroutines waiting on them resume (with an
    // error) instead of waiting forever on a reply that no longer exists.
    const QList<QNetworkReply*> replies = m_manager->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
        if (reply->isRunning())
            reply->abort();
    }
}

StallWatch::MonotonicClock StallWatch::steadyClock()
{
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };
}

StallWatch::StallWatch(std::chrono::milliseconds limit, MonotonicClock clock)
    : m_limit(limit)
    , m_clock(std::move(clock))
    , m_last(m_clock())
{
}

void StallWatch::progressed()
{
    m_last = m_clock();
}

bool StallWatch::isStalled() const
{
    return m_clock() - m_last > m_limit;
}

void HttpSession::setStallClock(StallWatch::MonotonicClock clock, std::chrono::milliseconds checkInterval)
{
    m_stallClock = std::move(clock);
    m_stallCheckInterval = checkInterval;
}

void HttpSession::connectAhead(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return;
    // QUrl keeps the scheme in lower case.
    const QString scheme = url.scheme();
    if (scheme == QLatin1StringView("http"))
        m_manager->connectToHost(url.host(), static_cast<quint16>(url.port(80)));
    else if (scheme == QLatin1StringView("https"))
        m_manager->connectToHostEncrypted(url.host(), static_cast<quint16>(url.port(443)));
}

QNetworkReply* HttpSession::send(QNetworkRequest request, QNetworkRequest::RedirectPolicy redirects,
                                 bool transferTimeout)
{
    const QList<QByteArray> names = request.rawHeaderList();
    for (const QByteArray& name : names) {
        if (hasControlCharacter(request.rawHeader(name)))
            throw TransportError::invalidHeader(QString::fromLatin1(name));
    }
    request.setTransferTimeout(transferTimeout ? static_cast<int>(m_timeouts.request.count()) : 0);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, redirects);
    return m_manager->get(request);
}

QCoro::Task<HttpResponse> HttpSession::get(QNetworkRequest request, HttpLimits limits)
{
    const std::chrono::milliseconds total = m_timeouts.resource;
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        send(std::move(request), QNetworkRequest::SameOriginRedirectPolicy));
    const BodyLimit body(reply.get(), limits);

    // Only locals from here on: the session may be gone when the wait ends.
    const bool finished = co_await FinishedAwaiter(reply.get(), total);
    if (!finished)
        throw TransportError::timedOut();
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (body.outcome() == BodyLimit::Outcome::TooLarge)
        throw TransportError::tooLarge(limits.maxBodyBytes);
    if (body.outcome() == BodyLimit::Outcome::Dropped)
        co_return HttpResponse{status.toInt(), QByteArray()};
    if (error == QNetworkReply::InsecureRedirectError && status.isValid())
        co_return HttpResponse{status.toInt(), QByteArray()};
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        throw TransportError::timedOut();
    if (!status.isValid()) {
        if (isAnswerWithoutStatus(error))
            co_return HttpResponse{0, reply->readAll()};
        throw TransportError(TransportError::Kind::Connection, reply->errorString());
    }
    if (!isHttpStatusError(error))
        throw TransportError(TransportError::Kind::Connection, reply->errorString());
    co_return HttpResponse{status.toInt(), reply->readAll()};
}

QCoro::Task<int> HttpSession::download(QNetworkRequest request, qint64 maxBytes, BodySink sink,
                                       QNetworkRequest::RedirectPolicy redirects)
{
    // A download takes as long as it takes while bytes keep coming; a stall ends it. The stall is
    // watched here rather than by the reply's transfer timeout, so that it follows the session's clock.
    std::unique_ptr<QNetworkReply, DeleteLater> reply(send(std::move(request), redirects, false));
    StallWatch watch(m_timeouts.request, m_stallClock);
    bool stalled = false;
    StreamedBody body(reply.get(), maxBytes, [&watch, sink = std::move(sink)](const QByteArray& chunk) {
        watch.progressed();
        return sink(chunk);
    });
    // (StreamedBody's end takes this connection with its own.)
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(),
                     [&watch] { watch.progressed(); });
    // Declared after everything it reaches, so that it goes (and its connections with it) first.
    QTimer stallCheck;
    stallCheck.setInterval(m_stallCheckInterval);
    QObject::connect(&stallCheck, &QTimer::timeout, reply.get(), [&watch, &stalled, &reply] {
        if (!stalled && watch.isStalled()) {
            stalled = true;
            reply->abort();
        }
    });
    stallCheck.start();

    // Only locals from here on: the session may be gone when the wait ends.
    co_await FinishedAwaiter(reply.get(), std::chrono::milliseconds::zero());
    stallCheck.stop();
    if (stalled)
        throw TransportError::timedOut();
    body.drain();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (body.outcome() == StreamedBody::Outcome::TooLarge)
        throw TransportError::tooLarge(maxBytes);
    if (body.outcome() == StreamedBody::Outcome::Stopped)
        co_return status.isValid() ? status.toInt() : 0;
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        throw TransportError::timedOut();
    // Only a failure below HTTP ends a download here; what a status means is the caller's.
    if (!status.isValid())
        throw TransportError(TransportError::Kind::Connection, reply->errorString());
    co_return status.toInt();
}

} // namespace quayline
