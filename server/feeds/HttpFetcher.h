#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>

namespace quayline::server {

// What one upstream GET produced.
struct HttpAnswer {
    bool delivered = false; // false: no HTTP answer (connection refused, timeout, oversized body, cancelled)
    long status = 0;
    std::string contentType;
    std::string body;
    std::string retryAfter; // the Retry-After header, when sent
    std::string failure;    // why nothing was delivered; never contains the request URL
};

// A stop request that transfers in progress see at once: cancel() sets the flag and calls every
// registered wake-up, so a transfer waiting on a silent upstream ends without waiting for its timeout.
class Cancellation {
public:
    using Wake = std::function<void()>;

    void cancel();
    bool requested() const;

    // Keeps wake registered for its lifetime; wake is called (from cancel(), on the cancelling thread)
    // at most while the registration lives, and never after its destructor returns.
    class Registration {
    public:
        Registration(const Cancellation& cancellation, Wake wake);
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        const Cancellation& m_cancellation;
        std::list<Wake>::iterator m_entry;
    };

private:
    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    mutable std::list<Wake> m_wakes;
};

// Sends GET requests to upstream price sources. Implementations are called from several threads at
// once and must be thread-safe.
class HttpFetcher {
public:
    virtual ~HttpFetcher() = default;
    // Ends early, with nothing delivered, once cancel is requested.
    virtual HttpAnswer get(const std::string& url, const Cancellation& cancel) = 0;
};

// libcurl-backed fetcher: plain HTTP or HTTPS only, no redirects, a total time limit per request and
// a bound on the (decoded) body size. Bodies beyond the bound are refused, not truncated.
class CurlFetcher : public HttpFetcher {
public:
    CurlFetcher(std::chrono::milliseconds timeout, std::size_t maxBodyBytes);
    HttpAnswer get(const std::string& url, const Cancellation& cancel) override;

private:
    std::chrono::milliseconds m_timeout;
    std::size_t m_maxBodyBytes;
};

} // namespace quayline::server
