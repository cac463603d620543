#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct MHD_Daemon;

namespace quayline::server::testing {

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
        // When set, the body goes out one byte at a time, this long apart, and never ends (a declared
        // length of a megabyte): an upstream that trickles.
        std::chrono::milliseconds tricklePerByte{0};
    };

    FakeUpstream();
    ~FakeUpstream();
    FakeUpstream(const FakeUpstream&) = delete;
    FakeUpstream& operator=(const FakeUpstream&) = delete;

    std::string origin() const;
    void answer(const std::string& path, Answer answer);
    int requests() const { return m_requests; }
    // Trickling answers being sent now.
    int trickling() const { return m_trickling; }
    std::atomic<int> m_trickling{0};
    // Path and query ("/path?name=value&...") of the latest request, query values decoded.
    std::string lastTarget() const;

    // Called by the HTTP daemon for each request.
    Answer handle(const std::string& path, const std::string& target);

private:
    MHD_Daemon* m_daemon = nullptr;
    int m_port = 0;
    std::atomic<int> m_requests{0};
    mutable std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    std::string m_lastTarget;
};

// The text of a file under tests/server/fixtures.
std::string fixture(const std::string& name);

// GET url with the given request headers ("Name: value"); status 0 when nothing answered.
struct FetchedPage {
    long status = 0;
    std::string body;
};
FetchedPage fetchPage(const std::string& url, const std::vector<std::string>& headers);

} // namespace quayline::server::testing
