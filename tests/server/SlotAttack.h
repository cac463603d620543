#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quayline::server::testing {

// Connections that try to hold a service's slots, as an attacker on this machine would: from loopback
// source addresses only (127.0.0.0/8), each reconnecting with a growing pause when the service closes it,
// all ended by stop() or after the given duration, whichever comes first.
class SlotAttack {
public:
    enum class Mode {
        // Sends a complete request spread over `spread` in a few pieces, reads the answer, then starts the
        // next request on the same connection.
        TrickledRequests,
        // Every other connection sends nothing; the rest trickle a header that never ends, a byte a second.
        IdleOrTrickling,
    };

    struct Plan {
        Mode mode = Mode::TrickledRequests;
        int port = 0;
        std::vector<std::string> fromAddresses; // used in turn; loopback addresses only
        int connections = 0;
        std::chrono::milliseconds spread{8000};
        std::chrono::milliseconds duration{20000}; // the attack ends by itself after this
        std::string request;                       // for TrickledRequests: one complete request
    };

    struct Counts {
        long connects = 0;     // connections the kernel accepted
        long closedByPeer = 0; // of which the service closed
        long answers = 0;      // answers read (TrickledRequests)
        int heldAtEnd = 0;     // connections open when the attack ended
    };

    // Starts the attack on a thread of its own. Throws std::invalid_argument for a non-loopback address.
    explicit SlotAttack(Plan plan);
    ~SlotAttack();
    SlotAttack(const SlotAttack&) = delete;
    SlotAttack& operator=(const SlotAttack&) = delete;

    // Ends the attack, closes its connections and answers what happened.
    Counts stop();
    // Connections open now.
    int held() const { return m_held; }

private:
    void run();

    Plan m_plan;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_held{0};
    Counts m_counts;
    std::thread m_thread;
};

// One request over a new connection from the given loopback address: the answer's status (0 when none
// came within timeout) and how long it took.
struct TimedAnswer {
    int status = 0;
    std::chrono::microseconds took{0};
};
TimedAnswer timedRequest(int port, const std::string& fromAddress, const std::string& request,
                         std::chrono::milliseconds timeout);

} // namespace quayline::server::testing
