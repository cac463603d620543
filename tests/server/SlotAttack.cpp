#include "SlotAttack.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quayline::server::testing {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kPieces = 8; // a trickled request goes out in this many parts
const std::string kEndlessHead = "GET /api/v1/app/bootstrap HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";

bool isLoopback(const std::string& address)
{
    in_addr parsed{};
    return ::inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

int openFrom(const std::string& from, int port, bool blocking)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0 &&
         errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The length of the first complete answer in data, or 0 while it is incomplete.
std::size_t completeAnswer(const std::string& data)
{
    const std::size_t headEnd = data.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        return 0;
    }
    std::size_t length = 0;
    std::string head = data.substr(0, headEnd);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    if (const std::size_t at = head.find("\r\ncontent-length:"); at != std::string::npos) {
        length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
    }
    return data.size() >= headEnd + 4 + length ? headEnd + 4 + length : 0;
}

struct Connection {
    int fd = -1;
    std::string from;
    bool endless = false; // IdleOrTrickling: trickles a header that never ends
    bool idle = false;    // IdleOrTrickling: sends nothing
    std::size_t sent = 0; // bytes of the current request sent
    bool awaitingAnswer = false;
    Clock::time_point nextSend{};
    Clock::time_point reconnectAt{};
    milliseconds pause{100};
    std::string inbox;
};

} // namespace

SlotAttack::SlotAttack(Plan plan)
    : m_plan(std::move(plan))
{
    if (m_plan.fromAddresses.empty() ||
        !std::all_of(m_plan.fromAddresses.begin(), m_plan.fromAddresses.end(), isLoopback)) {
        throw std::invalid_argument("slot attacks come from loopback addresses only");
    }
    m_thread = std::thread([this] { run(); });
}

SlotAttack::~SlotAttack()
{
    stop();
}

SlotAttack::Counts SlotAttack::stop()
{
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return m_counts;
}

void SlotAttack::run()
{
    const auto end = Clock::now() + m_plan.duration;
    std::vector<Connection> connections(static_cast<std::size_t>(m_plan.connections));
    for (std::size_t i = 0; i < connections.size(); ++i) {
        connections[i].from = m_plan.fromAddresses[i % m_plan.fromAddresses.size()];
        connections[i].idle = m_plan.mode == Mode::IdleOrTrickling && i % 2 == 0;
        connections[i].endless = m_plan.mode == Mode::IdleOrTrickling && i % 2 == 1;
    }
    const std::string& request = m_plan.request;
    const milliseconds pieceGap = m_plan.spread / kPieces;
    const std::size_t pieceBytes = std::max<std::size_t>(1, (request.size() + kPieces - 1) / kPieces);

    const auto drop = [&](Connection& c, Clock::time_point now, bool byPeer) {
        ::close(c.fd);
        c.fd = -1;
        --m_held;
        m_counts.closedByPeer += byPeer ? 1 : 0;
        c.reconnectAt = now + c.pause;
        c.pause = std::min(c.pause * 2, milliseconds(2000));
    };

    std::vector<pollfd> polled;
    std::vector<Connection*> owners;
    while (!m_stop && Clock::now() < end) {
        auto now = Clock::now();
        for (Connection& c : connections) {
            if (c.fd < 0 && now >= c.reconnectAt) {
                c.fd = openFrom(c.from, m_plan.port, false);
                if (c.fd < 0) {
                    c.reconnectAt = now + c.pause;
                    continue;
                }
                ++m_held;
                ++m_counts.connects;
                c.sent = 0;
                c.awaitingAnswer = false;
                c.inbox.clear();
                c.nextSend = now + (c.endless ? milliseconds(0) : pieceGap);
            }
            if (c.fd < 0 || c.idle || c.awaitingAnswer || now < c.nextSend) {
                continue;
            }
            if (c.endless) {
                const std::string piece = c.sent == 0 ? kEndlessHead : std::string("x");
                if (::send(c.fd, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) {
                    c.sent += piece.size();
                }
                c.nextSend = now + milliseconds(1000);
                continue;
            }
            const std::size_t bytes = std::min(pieceBytes, request.size() - c.sent);
            const ssize_t n = ::send(c.fd, request.data() + c.sent, bytes, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                c.sent += static_cast<std::size_t>(n);
            }
            c.awaitingAnswer = c.sent == request.size();
            c.nextSend = now + pieceGap;
        }

        polled.clear();
        owners.clear();
        for (Connection& c : connections) {
            if (c.fd >= 0) {
                polled.push_back({c.fd, POLLIN, 0});
                owners.push_back(&c);
            }
        }
        ::poll(polled.data(), polled.size(), 20);
        now = Clock::now();
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (polled[i].revents == 0) {
                continue;
            }
            Connection& c = *owners[i];
            char buffer[4096];
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                drop(c, now, true);
                continue;
            }
            if (n < 0) {
                continue;
            }
            c.inbox.append(buffer, static_cast<std::size_t>(n));
            while (const std::size_t length = completeAnswer(c.inbox)) {
                c.inbox.erase(0, length);
                ++m_counts.answers;
                c.pause = milliseconds(100);
                c.awaitingAnswer = false;
                c.sent = 0;
                c.nextSend = now + pieceGap;
            }
        }
    }
    m_counts.heldAtEnd = m_held;
    for (Connection& c : connections) {
        if (c.fd >= 0) {
            ::close(c.fd);
            --m_held;
        }
    }
}

TimedAnswer timedRequest(int port, const std::string& fromAddress, const std::string& request,
                         std::chrono::milliseconds timeout)
{
    TimedAnswer result;
    const auto start = Clock::now();
    const auto deadline = start + timeout;
    const int fd = openFrom(fromAddress, port, false);
    if (fd < 0) {
        return result;
    }
    std::size_t sent = 0;
    std::string inbox;
    while (Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        pollfd entry{fd, static_cast<short>(sent < request.size() ? POLLOUT : POLLIN), 0};
        if (::poll(&entry, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0) {
            continue;
        }
        if (sent < request.size()) {
            const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0 && errno != EAGAIN && errno != EINPROGRESS) {
                break;
            }
            sent += n > 0 ? static_cast<std::size_t>(n) : 0;
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            if (n < 0 && errno == EAGAIN) {
                continue;
            }
            break;
        }
        inbox.append(buffer, static_cast<std::size_t>(n));
        if (completeAnswer(inbox) > 0) {
            result.status = std::atoi(inbox.c_str() + 9);
            break;
        }
    }
    result.took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    ::close(fd);
    return result;
}

} // namespace quayline::server::testing
