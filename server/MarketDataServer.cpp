#include "MarketDataServer.h"

#include "JsonValue.h"
#include "RateLimiter.h"
#include "ReleaseFolder.h"
#include "RequestHeaders.h"
#include "SelectionStore.h"
#include "WireFormat.h"

#include <httplib.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace quayline::service {

namespace {

constexpr const char* kBootstrapPath = "/api/v1/app/bootstrap";
constexpr const char* kSearchPath = "/api/v1/app/symbol-search";
constexpr const char* kUpdatePath = "/api/v1/app/update";
constexpr std::string_view kReleasesPrefix = "/api/v1/app/releases/";

constexpr std::size_t kSearchResultLimit = 20;
constexpr std::size_t kMinSearchCharacters = 2;
constexpr std::size_t kMaxSearchCharacters = 64;
constexpr std::size_t kMaxHeaderCount = 100;
constexpr std::size_t kMaxHeaderBytes = 32 * 1024;
constexpr std::size_t kMaxPayloadBytes = 64 * 1024;
constexpr std::size_t kFileChunkBytes = 64 * 1024;

void logLine(const std::string& text)
{
    std::fprintf(stderr, "quayline-service: %s\n", text.c_str());
}

void answerJson(httplib::Response& res, int status, const JsonValue& body)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.serialize(), "application/json");
}

void answerMessage(httplib::Response& res, int status, const std::string& message)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(WireFormat::message(message), "application/json");
}

std::string_view trimWhitespace(std::string_view text)
{
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::size_t codePointCount(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A method name cpp-httplib does not route at all (it answers those as malformed requests).
bool isUnsupportedMethod(std::string_view method)
{
    static constexpr std::string_view known[] = {"GET",     "HEAD",    "POST",  "PUT",   "DELETE",
                                                 "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};
    if (method.empty() || method.size() > 32 ||
        std::find(std::begin(known), std::end(known), method) != std::end(known)) {
        return false;
    }
    return std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// A Host header value that is safe to echo into a URL: a name or address with an optional port.
bool isPlainHost(std::string_view host)
{
    if (host.empty() || host.size() > 255) {
        return false;
    }
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == ':' || c == '[' || c == ']';
    });
}

std::string contentTypeFor(std::string_view name)
{
    if (name.ends_with(".json")) {
        return "application/json";
    }
    if (name.ends_with(".sha256") || name.ends_with(".txt") || name.ends_with(".minisig") ||
        name.ends_with(".sig")) {
        return "text/plain";
    }
    return "application/octet-stream";
}

std::string defaultMessageFor(int status)
{
    switch (status) {
    case 400:
        return "The request line or its headers are malformed or too large.";
    case 403:
        return "Access denied.";
    case 404:
        return "Not found.";
    case 405:
        return "This method is not allowed here.";
    case 413:
        return "The request body is too large.";
    case 414:
        return "The request URI is too long.";
    case 416:
        return "The requested range cannot be served.";
    case 431:
        return "The request headers are too large.";
    default:
        return status >= 500 ? "The service failed to answer the request." : "The request cannot be served.";
    }
}

// cpp-httplib listens with a backlog of 5, fixed when the library was compiled. A burst of new
// connections (several clients refreshing at once, a load test) overflows it, and every dropped SYN
// costs its client a one-second retransmission. Listening again on the bound socket widens the queue.
template <typename Base> class WideBacklogServer : public Base {
public:
    using Base::Base;

    void widenBacklog() { ::listen(this->svr_sock_, SOMAXCONN); }
};

} // namespace

struct MarketDataServer::Impl {
    Impl(ServiceOptions opts, std::shared_ptr<const QuoteFeed> quoteFeed, Catalogue instruments,
         WallClock wallClock)
        : options(std::move(opts))
        , feed(std::move(quoteFeed))
        , catalogue(std::move(instruments))
        , defaults(catalogue.defaultSelection())
        , clock(
              wallClock
                  ? std::move(wallClock)
                  : [] { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); })
        , store(options.databasePath)
        , limiter(options.rateLimitRequests, options.rateLimitWindow)
        , releases(options.releasesFolder)
    {
        if (!feed) {
            throw std::invalid_argument("a quote feed is required");
        }
        createHttpServer();
        configureHttpServer();
        routes();
    }

    void createHttpServer()
    {
        if (options.certificatePath.empty()) {
            auto plain = std::make_unique<WideBacklogServer<httplib::Server>>();
            widenBacklog = [server = plain.get()] {
                server->widenBacklog();
            };
            http = std::move(plain);
            return;
        }
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
        auto secure = std::make_unique<WideBacklogServer<httplib::SSLServer>>(options.certificatePath.c_str(),
                                                                              options.privateKeyPath.c_str());
        widenBacklog = [server = secure.get()] {
            server->widenBacklog();
        };
        http = std::move(secure);
        tls = true;
        if (!http->is_valid()) {
            throw std::runtime_error("cannot load the TLS certificate " + options.certificatePath.string() +
                                     " and key " + options.privateKeyPath.string());
        }
#else
        throw std::runtime_error("this build of cpp-httplib has no TLS support");
#endif
    }

    void configureHttpServer()
    {
        const auto threads = static_cast<std::size_t>(options.threads);
        http->new_task_queue = [threads] {
            return new httplib::ThreadPool(threads);
        };
        // Headers and body go out in separate writes; without this, Nagle's algorithm meets the client's
        // delayed ACK and every keep-alive answer stalls for ~40 ms.
        http->set_tcp_nodelay(true);
        http->set_keep_alive_max_count(100);
        http->set_keep_alive_timeout(5);
        http->set_read_timeout(5, 0);
        http->set_write_timeout(5, 0);
        http->set_payload_max_length(kMaxPayloadBytes);

        http->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
            std::size_t headerBytes = 0;
            for (const auto& [name, value] : req.headers) {
                headerBytes += name.size() + value.size();
            }
            if (req.headers.size() > kMaxHeaderCount || headerBytes > kMaxHeaderBytes) {
                answerMessage(res, 431, defaultMessageFor(431));
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });

        // Gives every error answer a JSON message, including those cpp-httplib produces itself
        // (unknown paths, malformed requests, oversized URIs or bodies).
        const httplib::Server::HandlerWithResponse errorHandler = [](const httplib::Request& req,
                                                                     httplib::Response& res) {
            if (!res.body.empty()) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            if (res.status == 400 && isUnsupportedMethod(req.method)) {
                // cpp-httplib refuses methods it does not know as malformed; answer what they are.
                res.status = 405;
                res.set_header("Allow", "GET, HEAD");
            }
            answerMessage(res, res.status, defaultMessageFor(res.status));
            return httplib::Server::HandlerResponse::Handled;
        };
        http->set_error_handler(errorHandler);

        http->set_exception_handler(
            [](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
                std::string what = "unknown exception";
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& exception) {
                    what = exception.what();
                } catch (...) {
                }
                logLine("internal error on " + req.path + ": " + what);
                answerMessage(res, 500, defaultMessageFor(500));
            });

        if (options.accessLog) {
            http->set_logger([](const httplib::Request& req, const httplib::Response& res) {
                logLine(req.method + " " + req.path + " " + std::to_string(res.status));
            });
        }
    }

    void routes()
    {
        const std::string releasesPattern = std::string(kReleasesPrefix) + "(.+)";
        http->Get(kBootstrapPath,
                  [this](const httplib::Request& req, httplib::Response& res) { bootstrap(req, res); });
        http->Get(kSearchPath,
                  [this](const httplib::Request& req, httplib::Response& res) { search(req, res); });
        http->Get(kUpdatePath,
                  [this](const httplib::Request& req, httplib::Response& res) { update(req, res); });
        http->Get(releasesPattern,
                  [this](const httplib::Request& req, httplib::Response& res) { releaseFile(req, res); });

        // Other methods on the served paths get 405. They are routed like any request, so cpp-httplib reads
        // (and bounds) their bodies and the connection stays usable.
        const auto notAllowed = [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("Allow", "GET, HEAD");
            answerMessage(res, 405, "Method " + req.method + " is not allowed here; use GET.");
        };
        for (const std::string& pattern : {std::string(kBootstrapPath), std::string(kSearchPath),
                                           std::string(kUpdatePath), releasesPattern}) {
            http->Post(pattern, notAllowed);
            http->Put(pattern, notAllowed);
            http->Patch(pattern, notAllowed);
            http->Delete(pattern, notAllowed);
            http->Options(pattern, notAllowed);
        }
    }

    bool authorised(const httplib::Request& req, httplib::Response& res) const
    {
        const std::string authorization = req.get_header_value(std::string(RequestHeaders::kAuthorization));
        const auto token = RequestHeaders::bearerToken(authorization);
        if (!token) {
            answerMessage(res, 403, "Access denied: the request carries no API token.");
            return false;
        }
        // Every configured token is compared, so the answer time does not tell which one nearly matched.
        bool known = false;
        for (const std::string& accepted : options.tokens) {
            known = RequestHeaders::secretEquals(*token, accepted) || known;
        }
        if (!known) {
            answerMessage(res, 403, "Access denied: the API token is not recognised.");
            return false;
        }
        return true;
    }

    void bootstrap(const httplib::Request& req, httplib::Response& res)
    {
        if (!authorised(req, res)) {
            return;
        }

        const std::string sentId = req.get_header_value(std::string(RequestHeaders::kInstallId));
        if (!sentId.empty() && !RequestHeaders::isValidInstallId(sentId)) {
            answerMessage(res, 400, "The install identifier is malformed.");
            return;
        }

        std::optional<std::vector<std::string>> requested;
        const std::string selectionHeader(RequestHeaders::kSelectedInstruments);
        if (req.has_header(selectionHeader)) {
            if (req.get_header_value_count(selectionHeader) > 1) {
                answerMessage(res, 400, "The selected-instruments header may be sent once.");
                return;
            }
            RequestHeaders::SelectionParse parsed =
                RequestHeaders::parseSelection(req.get_header_value(selectionHeader), catalogue);
            if (!parsed.accepted) {
                answerMessage(res, 400, parsed.message);
                return;
            }
            requested = std::move(parsed.ids);
        }

        // Requests without an install id are limited per client address, so that a flood of them cannot
        // register installs without bound.
        const std::string limitKey = sentId.empty() ? "address:" + req.remote_addr : "install:" + sentId;
        if (const auto retryAfter = limiter.acquire(limitKey)) {
            JsonValue body{JsonValue::Object{}};
            body.set("retryAfterSeconds", static_cast<std::int64_t>(retryAfter->count()));
            body.set("message", "Too many requests for this install; try again later.");
            res.set_header("Retry-After", std::to_string(retryAfter->count()));
            answerJson(res, 429, body);
            return;
        }

        const std::string installId = sentId.empty() ? RequestHeaders::newInstallId() : sentId;
        SelectionStore::Settlement settlement;
        try {
            settlement = store.settle(installId, requested, defaults);
        } catch (const StorageError& error) {
            logLine("storage error while settling a selection: " + std::string(error.what()));
            answerMessage(res, 500, "The service could not read or store the selection. Try again later.");
            return;
        }

        const WallTime now = clock();
        const std::vector<FeedQuote> quotes = feed->quotes(settlement.selection, now);

        JsonValue ids{JsonValue::Array{}};
        JsonValue instruments{JsonValue::Array{}};
        JsonValue quoteList{JsonValue::Array{}};
        for (std::size_t i = 0; i < settlement.selection.size(); ++i) {
            const Instrument* instrument = catalogue.find(settlement.selection[i]);
            if (!instrument) {
                continue;
            }
            ids.append(instrument->id);
            instruments.append(WireFormat::instrument(*instrument));
            if (i < quotes.size()) {
                quoteList.append(WireFormat::quote(*instrument, quotes[i]));
            }
        }

        JsonValue body{JsonValue::Object{}};
        body.set("nextClientRefreshSeconds",
                 feed->refreshSeconds(settlement.selection).value_or(options.refreshSeconds));
        body.set("installId", installId);
        body.set("selectedInstrumentIds", std::move(ids));
        body.set("instruments", std::move(instruments));
        body.set("quotes", std::move(quoteList));
        answerJson(res, 200, body);
    }

    void search(const httplib::Request& req, httplib::Response& res) const
    {
        if (!authorised(req, res)) {
            return;
        }
        const std::string raw = req.get_param_value("q");
        const std::string_view query = trimWhitespace(raw);
        const std::size_t length = codePointCount(query);
        if (length < kMinSearchCharacters) {
            answerMessage(res, 400, "Type at least two characters to search.");
            return;
        }
        if (length > kMaxSearchCharacters) {
            answerMessage(res, 400, "The search text is too long.");
            return;
        }
        JsonValue results{JsonValue::Array{}};
        for (const Instrument* instrument : catalogue.search(query, kSearchResultLimit)) {
            results.append(WireFormat::instrument(*instrument));
        }
        JsonValue body{JsonValue::Object{}};
        body.set("results", std::move(results));
        answerJson(res, 200, body);
    }

    std::string publicOrigin(const httplib::Request& req) const
    {
        if (!options.publicBaseUrl.empty()) {
            return options.publicBaseUrl;
        }
        const std::string host = req.get_header_value("Host");
        if (isPlainHost(host)) {
            return (tls ? "https://" : "http://") + host;
        }
        return boundOrigin();
    }

    void update(const httplib::Request& req, httplib::Response& res) const
    {
        const std::string platform = req.get_param_value("platform");
        if (platform.empty()) {
            answerMessage(res, 400, "The platform parameter is missing.");
            return;
        }
        if (!ReleaseFolder::isKnownPlatform(platform)) {
            answerMessage(res, 404, "There are no releases for this platform.");
            return;
        }
        const ReleaseFolder::Lookup lookup = releases.manifest(platform);
        if (lookup.status == ReleaseFolder::Status::NotPublished) {
            answerMessage(res, 404, "No release is published for " + platform + ".");
            return;
        }
        if (lookup.status == ReleaseFolder::Status::Invalid) {
            logLine("release manifest refused: " + lookup.problem);
            answerMessage(res, 500, "The release information for " + platform + " is unreadable.");
            return;
        }
        const std::string base = publicOrigin(req) + std::string(kReleasesPrefix);
        JsonValue body{JsonValue::Object{}};
        body.set("latestVersion", lookup.manifest.latestVersion);
        body.set("latestBuild", lookup.manifest.latestBuild);
        body.set("downloadUrl", base + lookup.manifest.archive);
        body.set("checksumUrl", base + lookup.manifest.digest);
        answerJson(res, 200, body);
    }

    void releaseFile(const httplib::Request& req, httplib::Response& res) const
    {
        const std::string name = req.matches[1];
        if (!ReleaseFolder::isPlainFileName(name)) {
            answerMessage(res, 400, "Release files are addressed by plain file names.");
            return;
        }
        const auto path = releases.file(name);
        std::error_code error;
        const auto size = path ? std::filesystem::file_size(*path, error) : 0;
        auto stream = path ? std::make_shared<std::ifstream>(*path, std::ios::binary) : nullptr;
        if (!path || error || !stream || !*stream) {
            answerMessage(res, 404, "No such release file.");
            return;
        }
        res.status = 200;
        res.set_content_provider(static_cast<std::size_t>(size), contentTypeFor(name),
                                 [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     std::vector<char> buffer(std::min(length, kFileChunkBytes));
                                     stream->clear();
                                     stream->seekg(static_cast<std::streamoff>(offset));
                                     stream->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                                     const std::streamsize got = stream->gcount();
                                     if (got <= 0) {
                                         return false;
                                     }
                                     return sink.write(buffer.data(), static_cast<std::size_t>(got));
                                 });
    }

    std::string boundOrigin() const
    {
        const std::string host =
            options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
        return (tls ? "https://" : "http://") + host + ":" + std::to_string(boundPort);
    }

    ServiceOptions options;
    std::shared_ptr<const QuoteFeed> feed;
    Catalogue catalogue;
    std::vector<std::string> defaults;
    WallClock clock;
    SelectionStore store;
    RateLimiter limiter;
    ReleaseFolder releases;
    std::unique_ptr<httplib::Server> http;
    std::function<void()> widenBacklog;
    bool tls = false;
    int boundPort = 0;
    std::atomic<bool> running{false};
    std::atomic<bool> stopRequested{false};
};

MarketDataServer::MarketDataServer(ServiceOptions options, std::shared_ptr<const QuoteFeed> feed,
                                   Catalogue catalogue, WallClock clock)
    : d(std::make_unique<Impl>(std::move(options), std::move(feed), std::move(catalogue), std::move(clock)))
{
}

MarketDataServer::~MarketDataServer()
{
    stop();
}

int MarketDataServer::bind()
{
    const std::string& host = d->options.host;
    if (d->options.port == 0) {
        const int port = d->http->bind_to_any_port(host);
        if (port <= 0) {
            throw std::runtime_error("cannot listen on " + host + " (any port)");
        }
        d->boundPort = port;
    } else {
        if (!d->http->bind_to_port(host, d->options.port)) {
            throw std::runtime_error("cannot listen on " + host + " port " + std::to_string(d->options.port));
        }
        d->boundPort = d->options.port;
    }
    d->widenBacklog();
    return d->boundPort;
}

void MarketDataServer::run()
{
    d->running = true;
    if (!d->stopRequested) {
        d->http->listen_after_bind();
    }
    d->running = false;
}

void MarketDataServer::stop()
{
    d->stopRequested = true;
    // run() may be between its check and the start of the accept loop: wait until the loop runs (so
    // that stopping it has an effect) or run() has returned.
    while (d->running && !d->http->is_running()) {
        std::this_thread::yield();
    }
    d->http->stop();
}

std::string MarketDataServer::origin() const
{
    return d->boundOrigin();
}

} // namespace quayline::service
