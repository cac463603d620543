/*
 * Builds the service from its request handlers and an HTTP front that calls them for every
 * request, and controls its lifetime. bind() starts the front and, unless a public base URL is
 * configured, gives the handlers the bound origin for download links. run() parks the calling
 * thread on a condition variable until stop() sets a flag, then stops the front; the destructor
 * does both in turn. reload() passes new options, feed and catalogue straight to the handlers.
 */
#include "MarketDataServer.h"

#include "api/ServiceHandlers.h"
#include "http/HttpFront.h"

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

namespace quayline::server {

namespace {

std::string readPemFile(const std::filesystem::path& path, const char* what)
{
    std::ifstream stream(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    // A stream left in a failed state before end of file yields no text, so it throws just like a
    // missing or empty file.
    if (!stream.good() && !stream.eof()) {
        text.clear();
    }
    if (text.empty()) {
        throw std::runtime_error(std::string("cannot load the TLS ") + what + " " + path.string());
    }
    return text;
}

HttpFrontSettings frontSettings(const ServiceOptions& options)
{
    HttpFrontSettings settings;
    settings.host = options.host;
    settings.port = options.port;
    settings.threads = static_cast<unsigned>(options.threads);
    settings.maxConnections = options.maxConnections;
    settings.maxConnectionsPerAddress = options.maxConnectionsPerAddress;
    settings.requestTimeout = options.requestTimeout;
    settings.keepAliveTimeout = options.keepAliveTimeout;
    settings.maxRequestsPerConnection = options.maxRequestsPerConnection;
    settings.connectionLifetime = options.connectionLifetime;
    // TLS is turned on only by a certificate path; the key path is then read too, so an empty or
    // unreadable key path makes construction throw.
    if (!options.certificatePath.empty()) {
        settings.certificatePem = readPemFile(options.certificatePath, "certificate");
        settings.privateKeyPem = readPemFile(options.privateKeyPath, "key");
    }
    return settings;
}

} // namespace

// Members are built in declaration order: handlers use the already moved-in options, and front is
// built last because its callback calls handlers through this.
struct MarketDataServer::Impl {
    Impl(ServiceOptions opts, std::shared_ptr<const QuoteFeed> feed, Catalogue catalogue, WallClock clock)
        : options(std::move(opts))
        , handlers(options, std::move(feed), std::move(catalogue), std::move(clock), options.publicBaseURL)
        , front(frontSettings(options),
                [this](const HttpRequest& request) { return handlers.handle(request); })
    {
    }

    std::string boundOrigin() const
    {
        const std::string host =
            options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
        return (front.tls() ? "https://" : "http://") + host + ":" + std::to_string(boundPort);
    }

    ServiceOptions options;
    ServiceHandlers handlers;
    HttpFront front;
    int boundPort = 0;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false;
};

MarketDataServer::MarketDataServer(ServiceOptions options, std::shared_ptr<const QuoteFeed> feed,
                                   Catalogue catalogue, WallClock clock)
    : d(std::make_unique<Impl>(std::move(options), std::move(feed), std::move(catalogue), std::move(clock)))
{
}

MarketDataServer::~MarketDataServer()
{
    stop();
    // Stops the front even when run() was never entered.
    d->front.stop();
}

int MarketDataServer::bind()
{
    return d->front.start([this](int port) {
        // The front reports the port it actually bound, which is the chosen one when the options
        // asked for 0.
        d->boundPort = port;
        // Download links come from the configuration only, never from what a request names as its host.
        if (d->options.publicBaseURL.empty()) {
            d->handlers.setPublicOrigin(d->boundOrigin());
        }
    });
}

void MarketDataServer::run()
{
    {
        std::unique_lock lock(d->mutex);
        // The predicate makes a stop() that came before this wait return at once and ignores
        // spurious wakeups; the lock is released before the front is stopped.
        d->wake.wait(lock, [this] { return d->stopRequested; });
    }
    d->front.stop();
}

void MarketDataServer::stop()
{
    {
        std::lock_guard lock(d->mutex);
        // The flag is set under the mutex so a waiter cannot check it and then miss the
        // notification.
        d->stopRequested = true;
    }
    d->wake.notify_all();
}

void MarketDataServer::reload(ServiceOptions options, std::shared_ptr<const QuoteFeed> feed,
                              Catalogue catalogue)
{
    d->handlers.reload(std::move(options), std::move(feed), std::move(catalogue));
}

std::string MarketDataServer::origin() const
{
    return d->boundOrigin();
}

} // namespace quayline::server
