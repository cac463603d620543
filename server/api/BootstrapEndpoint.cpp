/*
 * Answers the bootstrap request. It validates the install id and the selection header, applies the
 * per-install (or per-address) request limit, and occasionally expires stale installs. It then
 * settles the selection in the store, gated by the new-install limit. The answer is a fresh
 * per-install head followed by the selection text, which is reused from the configuration's answer
 * cache while the quotes are unchanged. The expiry timestamp is the only state that requests share
 * directly, and it is guarded by its own mutex.
 */
#include "api/BootstrapEndpoint.h"

#include "base/Json.h"
#include "base/Log.h"
#include "http/RequestHeaders.h"
#include "protocol/Protocol.h"

#include <optional>

namespace quayline::server {

namespace {

constexpr std::chrono::hours kExpiryInterval{1};

std::int64_t dayOf(WallTime time)
{
    // Whole days since the epoch, rounded down: 1.5 days after the epoch gives day 1. The store
    // keeps and compares days in this form.
    return std::chrono::floor<std::chrono::days>(time).time_since_epoch().count();
}

HttpResponse tooManyRequests(std::chrono::seconds retryAfter, const std::string& message)
{
    // The wait is sent both in the Retry-After header and in the body.
    HttpResponse response = jsonResponse(429, AnswerWriter::retryLater(retryAfter.count(), message));
    response.setHeader(std::string(protocol::header::kRetryAfter), std::to_string(retryAfter.count()));
    return response;
}

} // namespace

SelectionParse parseSelection(std::string_view header, const Catalogue& catalogue)
{
    RequestHeaders::SelectionItems sent = RequestHeaders::selectionItems(header);
    SelectionParse result;
    result.accepted = sent.accepted;
    result.message = std::move(sent.message);
    if (sent.accepted) {
        // The ids are filtered only when the header is accepted; on refusal they stay empty and
        // message says why.
        result.ids = catalogue.knownInOrder(sent.items);
    }
    return result;
}

struct BootstrapEndpoint::SentSelection {
    std::optional<std::vector<std::string>> ids; // nothing when the request sends no selection
    std::optional<HttpResponse> refusal;
};

BootstrapEndpoint::BootstrapEndpoint(InstallStore& store, ServiceMetrics& metrics,
                                     const ServiceOptions& options)
    : m_store(store)
    , m_metrics(metrics)
    , m_requests(options.rateLimitRequests, options.rateLimitWindow)
    , m_newInstalls(options.newInstallLimit, options.newInstallWindow)
{
}

BootstrapEndpoint::SentSelection BootstrapEndpoint::sentSelection(const HttpRequest& request,
                                                                  const Catalogue& catalogue) const
{
    constexpr std::string_view kHeader = protocol::header::kSelectedInstruments;
    SentSelection sent;
    // An absent header leaves ids empty, meaning "send no selection", which is different from an
    // accepted header that keeps no known ids.
    if (!request.hasHeader(kHeader)) {
        return sent;
    }
    if (request.headerCount(kHeader) > 1) {
        sent.refusal = errorResponse(400, "The selected-instruments header may be sent once.");
        return sent;
    }
    SelectionParse parsed = parseSelection(request.header(kHeader), catalogue);
    if (!parsed.accepted) {
        sent.refusal = errorResponse(400, parsed.message);
        return sent;
    }
    sent.ids = std::move(parsed.ids);
    return sent;
}

HttpResponse BootstrapEndpoint::answer(const HttpRequest& request, const Configuration& config, WallTime now)
{
    const std::string sentID = request.header(protocol::header::kInstallID);
    // An empty id means the client has none yet, and one is assigned below.
    if (!sentID.empty() && !RequestHeaders::isValidInstallID(sentID)) {
        return errorResponse(400, "The install identifier is malformed.");
    }
    SentSelection sent = sentSelection(request, config.catalogue);
    if (sent.refusal) {
        return std::move(*sent.refusal);
    }

    // Requests without an install id are limited per client address, so that a flood of them cannot
    // register installs without bound.
    const std::string limitKey = sentID.empty() ? "address:" + request.remoteAddress : "install:" + sentID;
    // The "address:" and "install:" prefixes keep the two kinds of key from colliding in one
    // limiter.
    if (const auto retryAfter = m_requests.acquire(limitKey)) {
        return tooManyRequests(*retryAfter, "Too many requests for this install; try again later.");
    }
    // Runs only after the request passes the limit, so a refused flood cannot trigger store work.
    expireUnseenInstallsEveryHour(config, now);

    // New installs are limited per address too, whether their ids are sent or assigned.
    std::optional<std::chrono::seconds> newInstallRetry;
    // The store decides when to call this. When it does and the limiter refuses, newInstallRetry
    // keeps the wait for the 429 below.
    const auto admitNewInstall = [&] {
        newInstallRetry = m_newInstalls.acquire(request.remoteAddress);
        return !newInstallRetry;
    };
    const std::string installID = sentID.empty() ? RequestHeaders::newInstallID() : sentID;
    InstallStore::Settlement settlement;
    try {
        // A storage failure is logged and answered 500 rather than thrown out of the endpoint.
        settlement = m_store.settle(installID, sent.ids, config.defaults, dayOf(now), admitNewInstall);
    } catch (const StorageError& error) {
        logLine("storage error while settling a selection: " + std::string(error.what()));
        return errorResponse(500, "The service could not read or store the selection. Try again later.");
    }
    if (settlement.refused) {
        // If the store refuses without the callback having recorded a wait, one second is sent.
        return tooManyRequests(newInstallRetry.value_or(std::chrono::seconds(1)),
                               "Too many new installs from this address; try again later.");
    }
    if (settlement.newInstall) {
        m_metrics.recordNewInstall();
    }

    const std::shared_ptr<const std::string> shared = selectionText(config, settlement.selection, now);
    // The feed may set a refresh interval for this selection; otherwise the configured one
    // applies.
    const int refreshSeconds =
        config.feed->refreshSeconds(settlement.selection).value_or(config.options.refreshSeconds);
    std::string answer = AnswerWriter::bootstrapHead(refreshSeconds, installID);
    // Reserving first lets the head and the shared text be joined with a single allocation.
    answer.reserve(answer.size() + shared->size());
    answer += *shared;
    return jsonResponse(200, std::move(answer));
}

std::shared_ptr<const std::string> BootstrapEndpoint::selectionText(const Configuration& config,
                                                                    const std::vector<std::string>& selection,
                                                                    WallTime now)
{
    // The quotes are fetched on every request, since they are the key that decides whether the
    // cached text is still current.
    std::vector<FeedQuote> quotes = config.feed->quotes(selection, now);
    std::shared_ptr<const std::string> text = config.answers.find(selection, quotes);
    if (!text) {
        text = std::make_shared<const std::string>(
            AnswerWriter::bootstrapSelection(config.catalogue, config.catalogueText, selection, quotes));
        // The quotes are moved into the cache only after the text has been written from them.
        config.answers.keep(selection, std::move(quotes), text);
    }
    return text;
}

void BootstrapEndpoint::expireUnseenInstalls(const Configuration& config, WallTime now)
{
    {
        std::lock_guard lock(m_expiryMutex);
        // The stamp is set before removing, so the hourly pass waits a full hour after this
        // explicit run.
        m_lastExpiry = now;
    }
    removeUnseenInstalls(config, now);
}

void BootstrapEndpoint::removeUnseenInstalls(const Configuration& config, WallTime now)
{
    const int expiryDays = config.options.installExpiryDays;
    // An expiry of 0 days turns removal off.
    if (expiryDays == 0) {
        return;
    }
    try {
        // Today minus the expiry days gives the cutoff: on day 20000 with 30 days, installs last
        // seen before day 19970 are removed.
        const std::size_t removed = m_store.expireUnseenBefore(dayOf(now) - expiryDays);
        if (removed > 0) {
            logLine("removed " + std::to_string(removed) + " installs unseen for " +
                    std::to_string(expiryDays) + " days");
        }
    } catch (const StorageError& error) {
        // The error is only logged, so a bootstrap request that triggered the expiry still gets
        // its answer.
        logLine("storage error while removing unseen installs: " + std::string(error.what()));
    }
}

void BootstrapEndpoint::expireUnseenInstallsEveryHour(const Configuration& config, WallTime now)
{
    {
        std::lock_guard lock(m_expiryMutex);
        // The check and the stamp happen under one lock, so among concurrent requests only one
        // runs the removal; it then runs outside the lock.
        if (m_lastExpiry && now - *m_lastExpiry < kExpiryInterval) {
            return;
        }
        m_lastExpiry = now;
    }
    removeUnseenInstalls(config, now);
}

} // namespace quayline::server
