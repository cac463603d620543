#pragma once

#include "feeds/Catalogue.h"
#include "feeds/QuoteFeed.h"
#include "ops/ServiceOptions.h"

#include <functional>
#include <memory>
#include <string>

namespace quayline::server {

// The service: its endpoints (ServiceHandlers) behind the event-driven HTTP front (HttpFront).
//
// Usage: construct (opens the database; throws StorageError or std::runtime_error), bind() (listens and
// starts serving, answers the port), then run() on a thread of its own until stop() is called from
// anywhere. The object must outlive run().
class MarketDataServer {
public:
    using WallClock = std::function<WallTime()>;

    MarketDataServer(ServiceOptions options, std::shared_ptr<const QuoteFeed> feed,
                     Catalogue catalogue = Catalogue::bundled(), WallClock clock = {});
    ~MarketDataServer();
    MarketDataServer(const MarketDataServer&) = delete;
    MarketDataServer& operator=(const MarketDataServer&) = delete;

    // Binds the listening socket, starts serving and answers the bound port (the chosen one when the
    // options say 0). Throws std::runtime_error when the address cannot be bound or TLS cannot be set up.
    int bind();

    // Blocks until stop(), then stops serving; returns at once when stop() came first.
    void run();

    // Asks run() to return; safe to call from any thread, also before run() or more than once.
    void stop();

    // Serves later requests with new per-request options, feed and catalogue, without closing any
    // connection (see ServiceHandlers::reload). Thread-safe.
    void reload(ServiceOptions options, std::shared_ptr<const QuoteFeed> feed, Catalogue catalogue);

    // "http://HOST:PORT" (or https) of the bound socket.
    std::string origin() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace quayline::server
