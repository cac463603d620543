#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <functional>
#include <utility>

namespace quayline {

// A minimal HTTP/1.1 server on 127.0.0.1 for hermetic network tests. Each request is answered by the
// handler; answers can be delayed, withheld (an idle server) or trickled a byte at a time.
class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;                     // path and query, as sent
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
        bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
    };
    struct Response {
        enum class Mode { Normal, Silent, Trickle };
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        Mode mode = Mode::Normal;
        int delayMs = 0;
        int trickleIntervalMs = 50;
        // Further header lines, such as a redirect's Location.
        QList<std::pair<QByteArray, QByteArray>> headers = {};
    };
    using Handler = std::function<Response(const Request&)>;

    explicit LocalHttpServer(QObject* parent = nullptr);
    ~LocalHttpServer() override;

    QUrl baseURL() const;
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Answers every request with the same response.
    void respondWith(const Response& response);
    const QList<Request>& requests() const { return m_requests; }
    // Connections accepted so far, whether or not a request came on them.
    int connections() const { return m_connections; }
    // The requests whose target starts with `pathPrefix`, in arrival order.
    QList<Request> requestsTo(const QByteArray& pathPrefix) const;

private:
    void handleConnection();

    QTcpServer m_server;
    Handler m_handler;
    QList<Request> m_requests;
    int m_connections = 0;
};

} // namespace quayline
