#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace quayline::service {

// What one upstream GET produced.
struct HttpAnswer {
    bool delivered = false; // false: no HTTP answer (connection refused, timeout, oversized body)
    long status = 0;
    std::string contentType;
    std::string body;
    std::string retryAfter; // the Retry-After header, when sent
    std::string failure;    // why nothing was delivered; never contains the request URL
};

// Sends GET requests to upstream price sources. Implementations are called from several request
// threads at once and must be thread-safe.
class HttpFetcher {
public:
    virtual ~HttpFetcher() = default;
    virtual HttpAnswer get(const std::string& url) = 0;
};

// libcurl-backed fetcher: plain HTTP or HTTPS only, no redirects, a total time limit per request and
// a bound on the (decoded) body size. Bodies beyond the bound are refused, not truncated.
class CurlFetcher : public HttpFetcher {
public:
    CurlFetcher(std::chrono::milliseconds timeout, std::size_t maxBodyBytes);
    HttpAnswer get(const std::string& url) override;

private:
    std::chrono::milliseconds m_timeout;
    std::size_t m_maxBodyBytes;
};

} // namespace quayline::service
