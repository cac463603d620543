#include "FakeUpstream.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quayline::service::testing {

FakeUpstream::FakeUpstream()
{
    m_server.new_task_queue = [] {
        return new httplib::ThreadPool(8);
    };
    m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        ++m_requests;
        Answer answer;
        {
            std::lock_guard lock(m_mutex);
            m_lastTarget = req.target;
            const auto found = m_answers.find(req.path);
            if (found == m_answers.end()) {
                res.status = 404;
                res.set_content("no such path", "text/plain");
                return;
            }
            answer = found->second;
        }
        if (answer.delay.count() > 0) {
            std::this_thread::sleep_for(answer.delay);
        }
        res.status = answer.status;
        if (!answer.retryAfter.empty()) {
            res.set_header("Retry-After", answer.retryAfter);
        }
        res.set_content(answer.body, answer.contentType);
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        throw std::runtime_error("the fake upstream cannot listen");
    }
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
}

FakeUpstream::~FakeUpstream()
{
    // Stopping before the accept loop runs would leave it running.
    while (!m_server.is_running()) {
        std::this_thread::yield();
    }
    m_server.stop();
    m_thread.join();
}

std::string FakeUpstream::origin() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void FakeUpstream::answer(const std::string& path, Answer answer)
{
    std::lock_guard lock(m_mutex);
    m_answers[path] = std::move(answer);
}

std::string FakeUpstream::lastTarget() const
{
    std::lock_guard lock(m_mutex);
    return m_lastTarget;
}

std::string fixture(const std::string& name)
{
    std::ifstream stream(std::string(QUAYLINE_SERVER_FIXTURES) + "/" + name, std::ios::binary);
    if (!stream) {
        throw std::runtime_error("missing fixture " + name);
    }
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

} // namespace quayline::service::testing
