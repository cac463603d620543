#include "http/HttpFront.h"

#include "base/Log.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_set>

namespace quayline::server {

namespace {

using SteadyClock = std::chrono::steady_clock;

// One open connection, for its deadlines and its share of the slots.
struct ConnectionRecord {
    int fd = -1;
    SteadyClock::time_point openedAt;
    // Since when the connection waits for a request line: set when it opens and after each answer.
    std::optional<SteadyClock::time_point> idleSince;
    // Since when a request is under way: set with its request line, cleared once it is answered.
    std::optional<SteadyClock::time_point> requestSince;
    unsigned answered = 0;
    bool closing = false; // shut down here; the library closes it on its next look
};

// How near the connections are to the limit: 0 up to half of it, rising to 1 at nine tenths.
double pressure(std::size_t open, unsigned limit)
{
    const double occupancy = static_cast<double>(open) / std::max(1U, limit);
    return std::clamp((occupancy - 0.5) / 0.4, 0.0, 1.0);
}

std::chrono::milliseconds shrink(std::chrono::milliseconds from, std::chrono::milliseconds to, double by)
{
    to = std::min(to, from);
    return std::chrono::milliseconds(
        static_cast<long long>(static_cast<double>(from.count()) + (to - from).count() * by));
}

bool isTokenCharacter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// Whether the header lines of a request, as the library holds them, were sent strictly: each "name:"
// with a token name, optional blanks, a value without control characters but tab, and CRLF. The library
// reads a head in place, replacing each colon and line end with NUL and pointing its header list into
// that buffer, and it quietly cuts a value at a NUL, appends a folded line to the header's name and takes
// a lone LF as a line end. Walking its list against the head's bytes (method .. method + size) finds all
// of those: any byte that is not where a strict head would have it breaks the walk.
bool headerLinesAreStrict(MHD_Connection* connection, const char* method)
{
    const MHD_ConnectionInfo* size =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    if (!size || !method || size->header_size == 0) {
        return false;
    }
    struct Walk {
        const char* begin;
        const char* end;
        const char* next = nullptr; // where the next header line must start
        bool strict = true;
    } walk{method, method + size->header_size};
    MHD_get_connection_values_n(
        connection, MHD_HEADER_KIND,
        [](void* context, MHD_ValueKind, const char* key, std::size_t keySize, const char* value,
           std::size_t valueSize) {
            auto* w = static_cast<Walk*>(context);
            const auto inside = [&](const char* at, std::size_t bytes) {
                const auto address = reinterpret_cast<std::uintptr_t>(at);
                const auto begin = reinterpret_cast<std::uintptr_t>(w->begin);
                const auto end = reinterpret_cast<std::uintptr_t>(w->end);
                return address >= begin && address <= end && bytes <= end - address;
            };
            if (!key || !value || (w->next && key != w->next) || !inside(key, keySize + 1) || keySize == 0) {
                w->strict = false;
                return MHD_NO;
            }
            const auto* name = reinterpret_cast<const unsigned char*>(key);
            if (!std::all_of(name, name + keySize, isTokenCharacter) || key[keySize] != '\0') {
                w->strict = false;
                return MHD_NO;
            }
            const char* at = key + keySize + 1;
            while (at < value && (*at == ' ' || *at == '\t')) {
                ++at;
            }
            const auto* text = reinterpret_cast<const unsigned char*>(value);
            const bool clean = std::none_of(
                text, text + valueSize, [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; });
            if (at != value || !clean || !inside(value, valueSize + 2) || value[valueSize] != '\0' ||
                value[valueSize + 1] != '\0') {
                w->strict = false;
                return MHD_NO;
            }
            w->next = value + valueSize + 2;
            return MHD_YES;
        },
        &walk);
    // The empty line (its CR and LF) closes the head.
    return walk.strict &&
           (!walk.next || (walk.next + 2 == walk.end && walk.next[0] == '\0' && walk.next[1] == '\0'));
}

// One request in progress.
struct RequestState {
    std::string target; // as sent
    bool headChecked = false;
    std::uint64_t bodyBytes = 0;
    HttpRequest request;
};

std::string numericAddress(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address && address->sa_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address && address->sa_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    }
    return text;
}

// Listens on host:port with a full-size backlog, so that a burst of new connections is queued rather
// than dropped. Answers the socket and the bound port.
std::pair<int, int> listenOn(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        throw std::runtime_error("cannot resolve the listening address " + host);
    }
    int fd = -1;
    std::string problem;
    for (const addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
        fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                      candidate->ai_protocol);
        if (fd < 0) {
            problem = std::strerror(errno);
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, candidate->ai_addr, candidate->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
            break;
        }
        problem = std::strerror(errno);
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        throw std::runtime_error("cannot listen on " + host + " port " + (port == 0 ? "(any)" : service) +
                                 ": " + problem);
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    const int boundPort = bound.ss_family == AF_INET6
                              ? ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port)
                              : ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    return {fd, boundPort};
}

} // namespace

unsigned usableProcessorCount()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    }
    // More CPUs than a cpu_set_t holds: the machine's count is the best estimate left.
    return std::max(1U, std::thread::hardware_concurrency());
}

unsigned automaticThreadCount(unsigned maxConnections)
{
    return std::clamp(std::min(usableProcessorCount(), kMaxAutomaticThreads), 1U,
                      std::max(1U, maxConnections));
}

struct HttpFront::Impl {
    Impl(HttpFrontSettings frontSettings, Handler requestHandler)
        : settings(std::move(frontSettings))
        , handler(std::move(requestHandler))
    {
    }

    // --- callbacks of the HTTP library; cls is the Impl ---

    static void onConnection(void* cls, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code)
    {
        auto* self = static_cast<Impl*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            const auto now = SteadyClock::now();
            auto* record =
                new ConnectionRecord{info ? info->connect_fd : -1, now, now, std::nullopt, 0, false};
            std::lock_guard lock(self->connectionsMutex);
            self->connections.insert(record);
            *socketContext = record;
            self->makeRoomFor(record);
            return;
        }
        // Called before the socket is closed: once the record is gone, the deadline never touches it.
        auto* record = static_cast<ConnectionRecord*>(*socketContext);
        if (record) {
            std::lock_guard lock(self->connectionsMutex);
            self->connections.erase(record);
        }
        delete record;
        *socketContext = nullptr;
    }

    static void* onRequestLine(void* cls, const char* uri, MHD_Connection* connection)
    {
        auto* state = new RequestState;
        state->target = uri;
        static_cast<Impl*>(cls)->update(connection, [](ConnectionRecord& record) {
            record.idleSince.reset();
            record.requestSince = SteadyClock::now();
        });
        return state;
    }

    static void onCompleted(void* cls, MHD_Connection* connection, void** requestContext,
                            MHD_RequestTerminationCode /*code*/)
    {
        delete static_cast<RequestState*>(*requestContext);
        *requestContext = nullptr;
        static_cast<Impl*>(cls)->update(connection, [](ConnectionRecord& record) {
            record.requestSince.reset();
            record.idleSince = SteadyClock::now();
        });
    }

    static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                const char* /*version*/, const char* /*uploadData*/, std::size_t* uploadSize,
                                void** requestContext)
    {
        auto* self = static_cast<Impl*>(cls);
        auto* state = static_cast<RequestState*>(*requestContext);
        if (!state) {
            state = new RequestState;
            state->target = url;
            *requestContext = state;
        }
        if (!state->headChecked) {
            state->headChecked = true;
            state->request = readHead(connection, method, state->target);
            std::optional<int> refused = checkRequestHead(state->request);
            if (!refused && !headerLinesAreStrict(connection, method)) {
                refused = 400;
            }
            if (refused) {
                // Whatever follows a refused head (a body, a smuggled request) is never read.
                return self->answer(connection, errorResponse(*refused, defaultMessageFor(*refused)), true);
            }
            return MHD_YES;
        }
        if (*uploadSize != 0) {
            // No endpoint takes a body: count it against the limit, whatever its framing, and drop it. A body
            // declared too large was refused with the head; one that grows past the limit (chunked) ends
            // the connection at once, as no answer can be sent in the middle of it.
            state->bodyBytes += *uploadSize;
            *uploadSize = 0;
            return state->bodyBytes > RequestLimits::kMaxBodyBytes ? MHD_NO : MHD_YES;
        }
        HttpResponse response;
        try {
            response = self->handler(state->request);
        } catch (const std::exception& error) {
            logLine("internal error on " + state->request.path + ": " + error.what());
            response = errorResponse(500, defaultMessageFor(500));
        } catch (...) {
            logLine("internal error on " + state->request.path);
            response = errorResponse(500, defaultMessageFor(500));
        }
        return self->answer(connection, std::move(response));
    }

    // --- request and answer ---

    static HttpRequest readHead(MHD_Connection* connection, const char* method, const std::string& target)
    {
        HttpRequest request;
        request.method = method;
        // The target is decoded here rather than by the library, which cuts a value at an encoded NUL.
        parseTarget(target, request);
        MHD_get_connection_values_n(
            connection, MHD_HEADER_KIND,
            [](void* into, MHD_ValueKind, const char* key, std::size_t keySize, const char* value,
               std::size_t valueSize) {
                static_cast<HttpRequest*>(into)->headers.emplace_back(
                    std::string(key, keySize), value ? std::string(value, valueSize) : std::string());
                return MHD_YES;
            },
            &request);
        if (const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
            request.remoteAddress = numericAddress(info->client_addr);
        }
        request.contentLength = declaredContentLength(request);
        return request;
    }

    MHD_Result answer(MHD_Connection* connection, HttpResponse response, bool close = false)
    {
        MHD_Response* reply = nullptr;
        if (response.fileDescriptor >= 0) {
            const int fd = response.releaseFile();
            reply = MHD_create_response_from_fd64(response.fileSize, fd);
            if (!reply) {
                ::close(fd);
            }
        } else {
            // The library sends the body from the answer's own string, which it frees when done.
            auto* body = new std::string(std::move(response.body));
            reply = MHD_create_response_from_buffer_with_free_callback_cls(
                body->size(), body->data(), [](void* owned) { delete static_cast<std::string*>(owned); },
                body);
            if (!reply) {
                delete body;
            }
        }
        if (!reply) {
            return MHD_NO;
        }
        MHD_add_response_header(reply, "Content-Type", response.contentType.c_str());
        for (const auto& [name, value] : response.headers) {
            MHD_add_response_header(reply, name.c_str(), value.c_str());
        }
        if (answerCloses(connection) || close) {
            MHD_add_response_header(reply, "Connection", "close");
        }
        const MHD_Result queued =
            MHD_queue_response(connection, static_cast<unsigned>(response.status), reply);
        MHD_destroy_response(reply);
        return queued;
    }

    // --- deadlines and slots ---

    template <typename Change> void update(MHD_Connection* connection, Change change)
    {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        auto* record = info ? static_cast<ConnectionRecord*>(info->socket_context) : nullptr;
        if (record) {
            std::lock_guard lock(connectionsMutex);
            change(*record);
        }
    }

    // Whether the answer about to be queued ends its connection: its last allowed request, a connection
    // past its lifetime, or connections so near the limit that every slot is needed.
    bool answerCloses(MHD_Connection* connection)
    {
        bool close = false;
        update(connection, [&](ConnectionRecord& record) {
            ++record.answered;
            close = record.answered >= settings.maxRequestsPerConnection ||
                    SteadyClock::now() - record.openedAt >= settings.connectionLifetime ||
                    pressure(connections.size(), settings.maxConnections) >= 1.0;
        });
        return close;
    }

    // Called with connectionsMutex held.
    void closeConnection(ConnectionRecord& record)
    {
        if (record.fd >= 0 && !record.closing) {
            // The library sees the end of the stream and closes the connection itself.
            ::shutdown(record.fd, SHUT_RDWR);
            record.closing = true;
        }
    }

    // Called with connectionsMutex held when a connection opens: once the open ones come within the
    // headroom of the limit, the connections idle longest (kept alive, or silent since they opened) make
    // way, a few per new one, so that the headroom comes back as connections keep arriving.
    void makeRoomFor(const ConnectionRecord* newcomer)
    {
        const std::size_t headroom = std::max(1U, settings.maxConnections / 20);
        const std::size_t threshold =
            settings.maxConnections > headroom ? settings.maxConnections - headroom : 0;
        std::size_t closing = 0;
        for (const ConnectionRecord* record : connections) {
            closing += record->closing ? 1 : 0;
        }
        if (connections.size() - closing <= threshold) {
            return;
        }
        std::vector<ConnectionRecord*> idle;
        for (ConnectionRecord* record : connections) {
            if (record != newcomer && !record->closing && record->idleSince) {
                idle.push_back(record);
            }
        }
        const std::size_t count =
            std::min<std::size_t>({idle.size(), connections.size() - closing - threshold, 4});
        std::partial_sort(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(count), idle.end(),
                          [](const ConnectionRecord* a, const ConnectionRecord* b) {
                              return *a->idleSince < *b->idleSince;
                          });
        for (std::size_t i = 0; i < count; ++i) {
            closeConnection(*idle[i]);
        }
    }

    // Closes connections past their deadline, however slowly they trickle (the library's own timeout
    // only counts silence): a request not whole in time, a connection idle too long or past its lifetime.
    void enforceDeadlines()
    {
        using std::chrono::milliseconds;
        const milliseconds interval = std::min<milliseconds>(settings.requestTimeout / 4, milliseconds(250));
        const milliseconds idleLimit = std::min(settings.keepAliveTimeout, settings.requestTimeout);
        const milliseconds second(1000);
        std::unique_lock lock(connectionsMutex);
        while (!stopping) {
            sweepWake.wait_for(lock, interval);
            const auto now = SteadyClock::now();
            const double squeeze = pressure(connections.size(), settings.maxConnections);
            const milliseconds requestDeadline =
                shrink(settings.requestTimeout, std::max<milliseconds>(second, settings.requestTimeout / 5),
                       squeeze);
            const milliseconds idleDeadline = shrink(idleLimit, second, squeeze);
            for (ConnectionRecord* record : connections) {
                const bool late =
                    (record->requestSince && now - *record->requestSince > requestDeadline) ||
                    (record->idleSince && now - *record->idleSince > idleDeadline) ||
                    (record->idleSince && now - record->openedAt >= settings.connectionLifetime);
                if (late) {
                    closeConnection(*record);
                }
            }
        }
    }

    HttpFrontSettings settings;
    Handler handler;
    MHD_Daemon* daemon = nullptr;
    std::mutex connectionsMutex;
    std::unordered_set<ConnectionRecord*> connections;
    std::condition_variable sweepWake;
    bool stopping = false;
    std::thread deadlines;
};

HttpFront::HttpFront(HttpFrontSettings settings, Handler handler)
    : d(std::make_unique<Impl>(std::move(settings), std::move(handler)))
{
}

HttpFront::~HttpFront()
{
    stop();
}

bool HttpFront::tls() const
{
    return !d->settings.certificatePem.empty();
}

int HttpFront::start(const std::function<void(int port)>& bound)
{
    if (d->daemon) {
        throw std::logic_error("the HTTP front is already serving");
    }
    if (tls() && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
        throw std::runtime_error("this build of libmicrohttpd has no TLS support");
    }
    const auto [fd, port] = listenOn(d->settings.host, d->settings.port);
    if (bound) {
        bound(port);
    }

    unsigned int flags = MHD_USE_EPOLL_INTERNAL_THREAD;
    if (tls()) {
        flags |= MHD_USE_TLS;
    }
    const auto timeoutSeconds = static_cast<unsigned int>(d->settings.requestTimeout.count());
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_LISTEN_SOCKET, fd, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(d->settings.maxConnections), nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<intptr_t>(d->settings.maxConnectionsPerAddress),
         nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(timeoutSeconds), nullptr},
        {MHD_OPTION_STRICT_FOR_CLIENT, 1, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(d->settings.connectionMemoryBytes),
         nullptr},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::onConnection), d.get()},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::onCompleted), d.get()},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&Impl::onRequestLine), d.get()},
    };
    const unsigned threads =
        d->settings.threads > 0 ? d->settings.threads : automaticThreadCount(d->settings.maxConnections);
    if (threads > 1) {
        options.push_back({MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(threads), nullptr});
    }
    if (tls()) {
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, d->settings.certificatePem.data()});
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, d->settings.privateKeyPem.data()});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});

    d->daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Impl::onRequest, d.get(), MHD_OPTION_ARRAY,
                                 options.data(), MHD_OPTION_END);
    if (!d->daemon) {
        // The library has closed the listening socket it was given.
        throw std::runtime_error(tls() ? "cannot serve HTTPS with the given certificate and key"
                                       : "cannot start serving on " + d->settings.host);
    }
    d->stopping = false;
    d->deadlines = std::thread([impl = d.get()] { impl->enforceDeadlines(); });
    return port;
}

void HttpFront::stop()
{
    if (!d->daemon) {
        return;
    }
    {
        std::lock_guard lock(d->connectionsMutex);
        d->stopping = true;
    }
    d->sweepWake.notify_all();
    d->deadlines.join();
    // Closes the listening socket and every connection, notifying each as it goes.
    MHD_stop_daemon(d->daemon);
    d->daemon = nullptr;
}

} // namespace quayline::server
