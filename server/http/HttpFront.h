#pragma once

#include "http/HttpMessage.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quayline::server {

struct HttpFrontSettings {
    std::string host = "127.0.0.1";
    int port = 0;         // 0 picks a free port
    unsigned threads = 0; // 0: automaticThreadCount()
    unsigned maxConnections = 1000;
    unsigned maxConnectionsPerAddress = 16;
    // A connection must deliver each request (head and body) within this time of its first byte, and
    // may stay silent no longer than this while an answer is sent. Shrinks to a fifth (at least a second)
    // as the connections near maxConnections.
    std::chrono::seconds requestTimeout{10};
    // A kept-alive connection may wait this long for its next request; shrinks to a second as the
    // connections near maxConnections, and idle connections are closed first when a new one needs room.
    std::chrono::seconds keepAliveTimeout{5};
    // A connection is closed after this many answers, or after its answer once it is this old.
    unsigned maxRequestsPerConnection = 1000;
    std::chrono::seconds connectionLifetime{60};
    // Memory of one connection: the whole request head must fit in it.
    std::size_t connectionMemoryBytes = 64 * 1024;
    std::string certificatePem; // TLS when both are given
    std::string privateKeyPem;
};

// How many CPUs this process may run on (its affinity mask, which taskset and cpusets narrow), at
// least 1.
unsigned usableProcessorCount();

// The thread pool size when none is configured: one per usable CPU, since a thread more than there are
// CPUs only adds queueing and context switches to every answer; at most kMaxAutomaticThreads and at most
// one per allowed connection.
inline constexpr unsigned kMaxAutomaticThreads = 16;
unsigned automaticThreadCount(unsigned maxConnections);

// The event-driven HTTP/1.1 front: a few threads poll every connection, so slow or idle clients cost
// memory (bounded per connection) but never a thread. Request heads are read strictly (one line end,
// CRLF; no folded lines, NUL or control characters; one unambiguous body length) and checked against
// RequestLimits, bodies are counted and dropped, and every complete request goes to the handler, which
// may run on any of the threads at once.
//
// Slots are shared fairly: one address holds at most maxConnectionsPerAddress; a connection answers at
// most maxRequestsPerConnection requests and lives at most connectionLifetime; near the limit the
// request and keep-alive deadlines shrink, answers close their connection, and when a new connection
// needs a slot the longest-idle kept-alive one makes room.
class HttpFront {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    HttpFront(HttpFrontSettings settings, Handler handler);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Listens, calls bound with the port, then starts serving; answers the port. Throws
    // std::runtime_error when the address cannot be bound or TLS cannot be set up.
    int start(const std::function<void(int port)>& bound = {});

    // Stops serving and closes every connection; waits for running handlers. Safe to repeat.
    void stop();

    bool tls() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quayline::server
