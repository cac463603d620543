/*
 * Implements the stop signal shared by upstream requests and the libcurl GET. Cancellation holds a
 * list of wake-up callbacks under its mutex, and a Registration adds one for as long as it lives.
 * CurlFetcher::get() runs one transfer on a multi handle of its own and registers a wake-up on it,
 * so cancel() ends its poll at once. Two callbacks collect the body up to a byte limit and record
 * the Retry-After header. The caller receives every outcome as an HttpAnswer.
 */
#include "feeds/HttpFetcher.h"

#include <curl/curl.h>

#include <memory>

namespace quayline::server {

namespace {

// Pairs libcurl's global init with its cleanup, which runs when static objects are destroyed.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
};

void initialiseCurlOnce()
{
    // curl_global_init is not thread-safe; a function-local static runs it exactly once.
    static const CurlGlobal global;
}

// Per-request context for collectBody: body points into the answer being built, limit is the byte
// bound, and overflowed tells get() that the bound caused the abort.
struct Transfer {
    std::string* body;
    std::size_t limit;
    bool overflowed = false;
};

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    // With limit 1000, 900 bytes held and a 200-byte chunk, 1100 > 1000, so the chunk is refused.
    // Returning a count other than bytes makes libcurl fail the transfer with a write error.
    if (transfer->body->size() + bytes > transfer->limit) {
        transfer->overflowed = true;
        return 0; // aborts the transfer
    }
    transfer->body->append(data, bytes);
    return bytes;
}

// Called once per header line, including its CRLF. It matches "retry-after:" without regard to
// ASCII case and keeps the value trimmed of leading spaces and trailing CR, LF and spaces. A later
// Retry-After line overwrites an earlier one.
std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* context)
{
    auto* retryAfter = static_cast<std::string*>(context);
    const std::string_view line(data, size * count);
    constexpr std::string_view name = "retry-after:";
    // The line must be longer than the name so that a value follows, and lines of 128 bytes or
    // more are ignored.
    if (line.size() > name.size() && line.size() < 128) {
        std::string lowered(line.substr(0, name.size()));
        for (char& c : lowered) {
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        if (lowered == name) {
            std::string value(line.substr(name.size()));
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
                value.pop_back();
            }
            while (!value.empty() && value.front() == ' ') {
                value.erase(value.begin());
            }
            *retryAfter = value;
        }
    }
    // Every header line is reported as consumed, because any other count would make libcurl abort
    // the transfer.
    return size * count;
}

} // namespace

// The wake-ups run while the mutex is held, so they must not call back into this Cancellation.
// Setting the flag under the same lock means a Registration made later still sees requested() at
// its next check.
void Cancellation::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    for (const Wake& wake : m_wakes) {
        wake();
    }
}

bool Cancellation::requested() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

// std::list iterators stay valid while other entries are inserted or erased, so each registration
// can erase its own entry in any order.
Cancellation::Registration::Registration(const Cancellation& cancellation, Wake wake)
    : m_cancellation(cancellation)
{
    std::lock_guard lock(m_cancellation.m_mutex);
    m_entry = m_cancellation.m_wakes.insert(m_cancellation.m_wakes.end(), std::move(wake));
}

Cancellation::Registration::~Registration()
{
    // Under the mutex, so that a cancel() running now has finished calling this wake-up.
    std::lock_guard lock(m_cancellation.m_mutex);
    m_cancellation.m_wakes.erase(m_entry);
}

// The global init happens before any easy handle can exist.
CurlFetcher::CurlFetcher(std::chrono::milliseconds timeout, std::size_t maxBodyBytes)
    : m_timeout(timeout)
    , m_maxBodyBytes(maxBodyBytes)
{
    initialiseCurlOnce();
}

HttpAnswer CurlFetcher::get(const std::string& url, const Cancellation& cancel)
{
    HttpAnswer answer;
    // The multi handle is declared after the easy handle, so it is cleaned up first. The
    // Registration is declared after both and is destroyed before either, so a late cancel()
    // cannot wake a freed multi handle.
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    const std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
    if (!curl || !multi) {
        answer.failure = "cannot create an HTTP transfer";
        return answer;
    }
    Transfer transfer{&answer.body, m_maxBodyBytes};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Only http and https are allowed and redirects are not followed. NOSIGNAL keeps libcurl from
    // using signals, which this multi-threaded caller needs.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(m_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_timeout.count()));
    // Lets libcurl refuse a body whose announced size is already too large. collectBody enforces
    // the limit on the bytes actually received. An empty ACCEPT_ENCODING offers every built-in
    // encoding, so the limit applies to decoded bytes.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_maxBodyBytes));
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "quayline-service");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &answer.retryAfter);

    // One transfer on a multi handle of its own, so that a cancellation wakes its wait at once.
    const Cancellation::Registration wakeOnCancel(cancel,
                                                  [waiting = multi.get()] { curl_multi_wakeup(waiting); });
    // Each pass checks for cancellation, drives the transfer and drains the finished-transfer
    // messages. It then polls for up to one second; a socket event or the cancel wake-up ends the
    // poll early.
    curl_multi_add_handle(multi.get(), handle);
    CURLcode code = CURLE_OK;
    bool done = false;
    bool cancelled = false;
    while (!done) {
        if (cancel.requested()) {
            cancelled = true;
            break;
        }
        int running = 0;
        // A multi-level error has no transfer code, so it is reported through the generic
        // CURLE_FAILED_INIT text.
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
                code = message->data.result;
                done = true;
            }
        }
        if (!done && curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
    }
    // The easy handle is detached on every path before the handles are cleaned up.
    curl_multi_remove_handle(multi.get(), handle);
    // A cancelled transfer drops any partial body.
    if (cancelled) {
        answer.body.clear();
        answer.failure = "cancelled";
        return answer;
    }
    if (!done && code == CURLE_OK) {
        code = CURLE_FAILED_INIT;
    }
    if (code != CURLE_OK) {
        answer.body.clear();
        // The limit is reached either through collectBody's refusal or through libcurl's own size
        // check, and both give one message, such as "the answer is larger than 1048576 bytes".
        answer.failure = transfer.overflowed || code == CURLE_FILESIZE_EXCEEDED
                             ? "the answer is larger than " + std::to_string(m_maxBodyBytes) + " bytes"
                             : curl_easy_strerror(code);
        return answer;
    }
    // Any HTTP status counts as delivered, including 404 or 500; judging the status is left to the
    // caller.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    const char* type = nullptr;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type);
    answer.contentType = type ? type : "";
    answer.delivered = true;
    return answer;
}

} // namespace quayline::server
