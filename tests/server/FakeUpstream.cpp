#include "FakeUpstream.h"

#include <curl/curl.h>
#include <microhttpd.h>

#include <netinet/in.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quayline::server::testing {

namespace {

// Appends one query argument to target, starting with "?" and then "&": "/quote" with symbol=ABC
// and range=1d becomes "/quote?symbol=ABC&range=1d". A key given without a value is written as
// "key=".
MHD_Result collectArgument(void* context, MHD_ValueKind, const char* key, const char* value)
{
    auto* target = static_cast<std::string*>(context);
    *target +=
        (target->find('?') == std::string::npos ? "?" : "&") + std::string(key) + "=" + (value ? value : "");
    return MHD_YES;
}

// libmicrohttpd calls this at least twice per request, first when the headers arrive and again
// once it may answer.
MHD_Result answerRequest(void* context, MHD_Connection* connection, const char* url, const char*, const char*,
                         const char*, size_t*, void** requestState)
{
    // The first call only announces the request's headers.
    if (*requestState == nullptr) {
        // Any non-null pointer marks the request as announced, so one static object serves all
        // requests.
        static int announced;
        *requestState = &announced;
        return MHD_YES;
    }
    std::string target = url;
    // The query arguments reach the callback already decoded, so lastTarget holds decoded values.
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &collectArgument, &target);
    const FakeUpstream::Answer answer = static_cast<FakeUpstream*>(context)->handle(url, target);
    // With one thread per connection the sleep holds back only this client.
    if (answer.delay.count() > 0) {
        std::this_thread::sleep_for(answer.delay);
    }
    MHD_Response* response = nullptr;
    if (answer.tricklePerByte.count() > 0) {
        struct Trickle {
            FakeUpstream* upstream;
            std::chrono::milliseconds gap;
        };
        // Owned by the response: the free callback below drops the trickling count and deletes it
        // once the response is done.
        auto* trickle = new Trickle{static_cast<FakeUpstream*>(context), answer.tricklePerByte};
        ++trickle->upstream->m_trickling;
        // Declares a megabyte and hands out one byte per call, so the client waits tricklePerByte
        // for each byte.
        response = MHD_create_response_from_callback(
            1 << 20, 1,
            [](void* cls, std::uint64_t, char* out, std::size_t) -> ssize_t {
                std::this_thread::sleep_for(static_cast<Trickle*>(cls)->gap);
                out[0] = ' ';
                return 1;
            },
            trickle,
            [](void* cls) {
                auto* done = static_cast<Trickle*>(cls);
                --done->upstream->m_trickling;
                delete done;
            });
    } else {
        // MUST_COPY lets answer.body go out of scope when this function returns.
        response = MHD_create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()),
                                                   MHD_RESPMEM_MUST_COPY);
    }
    MHD_add_response_header(response, "Content-Type", answer.contentType.c_str());
    if (!answer.retryAfter.empty()) {
        MHD_add_response_header(response, "Retry-After", answer.retryAfter.c_str());
    }
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    // The queued response keeps its own reference, so dropping this one here does not cut the
    // answer short.
    MHD_destroy_response(response);
    return queued;
}

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* context)
{
    static_cast<std::string*>(context)->append(data, size * count);
    return size * count;
}

} // namespace

// Port 0 asks the system for any free port, which is read back after the daemon starts; idle
// connections time out after 10 seconds.
FakeUpstream::FakeUpstream()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    m_daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION, 0, nullptr,
                                nullptr, &answerRequest, this, MHD_OPTION_SOCK_ADDR, &address,
                                MHD_OPTION_CONNECTION_TIMEOUT, 10u, MHD_OPTION_END);
    if (!m_daemon) {
        throw std::runtime_error("the fake upstream cannot listen");
    }
    // origin builds its URL from this port.
    m_port = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT)->port;
}

FakeUpstream::~FakeUpstream()
{
    MHD_stop_daemon(m_daemon);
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

FakeUpstream::Answer FakeUpstream::handle(const std::string& path, const std::string& target)
{
    // Counted before the lock, and also for paths that have no answer set.
    ++m_requests;
    std::lock_guard lock(m_mutex);
    m_lastTarget = target;
    const auto found = m_answers.find(path);
    if (found == m_answers.end()) {
        // An unknown path gets a plain-text 404, with no delay, no Retry-After and no trickling.
        return Answer{404, "no such path", "text/plain", std::chrono::milliseconds(0), {}};
    }
    return found->second;
}

std::string fixture(const std::string& name)
{
    // QUAYLINE_SERVER_FIXTURES is a directory fixed at build time; the file is read in binary,
    // whole.
    std::ifstream stream(std::string(QUAYLINE_SERVER_FIXTURES) + "/" + name, std::ios::binary);
    if (!stream) {
        throw std::runtime_error("missing fixture " + name);
    }
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Builds a header list, performs one blocking GET and frees the list afterwards.
FetchedPage fetchPage(const std::string& url, const std::vector<std::string>& headers)
{
    FetchedPage page;
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    curl_slist* list = nullptr;
    for (const std::string& header : headers) {
        list = curl_slist_append(list, header.c_str());
    }
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list);
    // Without signals libcurl can time out safely in any thread; the whole transfer is capped at
    // 20 seconds.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &page.body);
    // The status is read only after a completed transfer, so a refused or timed-out request keeps
    // status 0.
    if (curl_easy_perform(curl.get()) == CURLE_OK) {
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &page.status);
    }
    curl_slist_free_all(list);
    return page;
}

} // namespace quayline::server::testing
