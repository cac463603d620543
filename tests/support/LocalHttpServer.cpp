/*
 * Serves canned HTTP/1.1 answers for tests on a loopback port that the system picks. Each accepted
 * connection buffers bytes until the blank line that ends the headers. It then parses the request
 * line and headers into a Request, records it, and asks the current handler for a Response. send
 * writes the status line, headers and body and then closes, or, for Trickle, announces a long body
 * and sends single spaces on a timer. Silent sends nothing, and a delay defers the reply, with a
 * guard in case the socket is gone.
 */
#include "LocalHttpServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace quayline {

LocalHttpServer::LocalHttpServer(QObject* parent)
    : QObject(parent)
{
    // Port 0 lets the system pick a free port; baseURL reads it back through serverPort.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpServer::handleConnection);
    // Until a test sets its own handler, every request gets a default Response: status 200 with an
    // empty JSON body.
    respondWith(Response{});
}

LocalHttpServer::~LocalHttpServer() = default;

QUrl LocalHttpServer::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

QList<LocalHttpServer::Request> LocalHttpServer::requestsTo(const QByteArray& pathPrefix) const
{
    // Matches the prefix against the raw target, query included, and keeps arrival order.
    QList<Request> matching;
    for (const Request& request : m_requests) {
        if (request.target.startsWith(pathPrefix))
            matching.append(request);
    }
    return matching;
}

void LocalHttpServer::respondWith(const Response& response)
{
    // The lambda holds its own copy of the response, so every request gets the same answer.
    m_handler = [response](const Request&) {
        return response;
    };
}

namespace {
// Supplies only the reason text for the status line; codes not listed get the generic word
// "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

void send(QTcpSocket* socket, const LocalHttpServer::Response& response)
{
    const QPointer<QTcpSocket> guard(socket);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      reasonPhrase(response.status) + "\r\nContent-Type: " + response.contentType +
                      "\r\nConnection: close\r\n";
    // Extra headers come after the fixed ones; Connection: close tells the client the socket will
    // not be reused.
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (response.mode == LocalHttpServer::Response::Mode::Trickle) {
        // Announce a long body, then send it one byte at a time, forever.
        head += "Content-Length: 100000\r\n\r\n";
        socket->write(head);
        // The timer is parented to the socket, so the trickle ends when the socket is deleted
        // after the client disconnects.
        auto* timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [guard] {
            if (guard)
                guard->write(" ");
        });
        timer->start(response.trickleIntervalMs);
        return;
    }
    // A normal reply states the exact body length, writes head and body in one call and closes the
    // connection.
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
    socket->write(head + response.body);
    socket->disconnectFromHost();
}
} // namespace

void LocalHttpServer::handleConnection()
{
    // Drains every pending connection; each one gets its own buffer, shared with its readyRead
    // lambda, and deletes itself after it disconnects.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_connections;
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // Nothing happens until the header block is complete; clearing the buffer afterwards
            // drops any bytes after it.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request request;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            buffer->clear();
            // e.g. "GET /a?b HTTP/1.1" gives method GET and target /a?b; missing parts come out
            // empty.
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            request.method = requestLine.value(0);
            request.target = requestLine.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                // Names are trimmed and lower-cased to match Request::header; lines with no colon,
                // or that start with one, are skipped.
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                           lines[i].mid(colon + 1).trimmed());
            }
            // The request is recorded before the handler runs, so Silent requests also show up in
            // requests().
            m_requests.append(request);
            const Response response = m_handler(request);
            if (response.mode == Response::Mode::Silent)
                return;
            if (response.delayMs > 0) {
                const QPointer<QTcpSocket> guard(socket);
                QTimer::singleShot(response.delayMs, this, [guard, response] {
                    if (guard)
                        send(guard, response);
                });
            } else {
                send(socket, response);
            }
        });
    }
}

} // namespace quayline
