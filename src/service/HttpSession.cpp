#include "service/HttpSession.h"

#include "service/AppError.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>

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
    const bool finished = co_await qCoro(reply.get()).waitForFinished(total);
    if (!finished) {
        reply->abort();
        throw TransportError::timedOut();
    }
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        throw TransportError::timedOut();
    if (!status.isValid() || !isHttpStatusError(error))
        throw TransportError(TransportError::Kind::Connection, reply->errorString());
    co_return HttpResponse{status.toInt(), reply->readAll()};
}
