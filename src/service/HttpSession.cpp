#include "service/HttpSession.h"

#include "service/AppError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <coroutine>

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

QCoro::Task<HttpResponse> HttpSession::get(QNetworkRequest request)
{
    const std::chrono::milliseconds total = m_timeouts.resource;
    request.setTransferTimeout(static_cast<int>(m_timeouts.request.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(m_manager->get(request));

    // Only locals from here on: the session may be gone when the wait ends.
    const bool finished = co_await FinishedAwaiter(reply.get(), total);
    if (!finished)
        throw TransportError::timedOut();
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        throw TransportError::timedOut();
    if (!status.isValid() || !isHttpStatusError(error))
        throw TransportError(TransportError::Kind::Connection, reply->errorString());
    co_return HttpResponse{status.toInt(), reply->readAll()};
}
