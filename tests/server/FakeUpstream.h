#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace quayline::service::testing {

// A stand-in for an upstream price source on 127.0.0.1 and a free port: answers each path with a set
// status, body and delay, and counts the requests it receives.
class FakeUpstream {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::chrono::milliseconds delay{0};
        std::string retryAfter;
    };

    FakeUpstream();
    ~FakeUpstream();
    FakeUpstream(const FakeUpstream&) = delete;
    FakeUpstream& operator=(const FakeUpstream&) = delete;

    std::string origin() const;
    void answer(const std::string& path, Answer answer);
    int requests() const { return m_requests; }
    std::string lastTarget() const;

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_requests{0};
    mutable std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    std::string m_lastTarget;
};

// The text of a file under tests/server/fixtures.
std::string fixture(const std::string& name);

} // namespace quayline::service::testing
