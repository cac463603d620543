#pragma once

#include "feeds/Catalogue.h"
#include "feeds/QuoteFeed.h"
#include "http/HttpMessage.h"
#include "ops/ServiceOptions.h"

#include <functional>
#include <memory>
#include <string>

namespace quayline::server {

// The endpoints of the service: routing, authentication, rate limits and the JSON answers, apart from
// any transport. handle() is thread-safe and may be called on many threads at once.
//
// Construction opens the database (throws StorageError) and removes installs unseen for longer than the
// options allow; the same happens again about once an hour while requests come in.
class ServiceHandlers {
public:
    using WallClock = std::function<WallTime()>;

    // publicOrigin is the scheme, host and port of download links ("https://q.example.test").
    ServiceHandlers(ServiceOptions options, std::shared_ptr<const QuoteFeed> feed, Catalogue catalogue,
                    WallClock clock, std::string publicOrigin);
    ~ServiceHandlers();
    ServiceHandlers(const ServiceHandlers&) = delete;
    ServiceHandlers& operator=(const ServiceHandlers&) = delete;

    HttpResponse handle(const HttpRequest& request);

    // Replaces the per-request options (tokens, refresh interval, expiry, access log), the feed and the
    // catalogue; requests under way finish with what they started with. The store, the rate limits and
    // the releases folder keep the options given at construction.
    void reload(ServiceOptions options, std::shared_ptr<const QuoteFeed> feed, Catalogue catalogue);

    // Changes the origin of download links (once the port is known).
    void setPublicOrigin(std::string origin);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quayline::server
