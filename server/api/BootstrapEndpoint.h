#pragma once

#include "api/Configuration.h"
#include "api/RateLimiter.h"
#include "http/HttpMessage.h"
#include "ops/ServiceMetrics.h"
#include "store/InstallStore.h"

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quayline::server {

// The selection header read against a catalogue: its items trimmed; empty items, ids the catalogue does
// not hold and repeats dropped, since a client may still hold an instrument the catalogue has since
// retired. A header that no client could have built is refused as a whole
// (RequestHeaders::selectionItems), so that garbage never wipes a stored selection.
struct SelectionParse {
    bool accepted = false;
    std::vector<std::string> ids; // known ids, in catalogue order
    std::string message;          // why the header was refused
};
SelectionParse parseSelection(std::string_view header, const Catalogue& catalogue);

// GET /api/v1/app/bootstrap: settles the install's selection in the store and answers it with its
// catalogue entries and quotes. Requests are limited per install (per address without one), new installs
// per address. Installs unseen for longer than the options allow are removed at most once an hour, as
// requests come in. Thread-safe.
class BootstrapEndpoint {
public:
    // The rate limits are taken from options now; a reload does not change them.
    BootstrapEndpoint(InstallStore& store, ServiceMetrics& metrics, const ServiceOptions& options);

    HttpResponse answer(const HttpRequest& request, const Configuration& config, WallTime now);

    // Removes the installs unseen for config's expiry days (none when it is 0), and logs how many; the
    // next hourly removal is an hour from now.
    void expireUnseenInstalls(const Configuration& config, WallTime now);

private:
    // The request's selection, when it sends one; the answer that refuses it otherwise.
    struct SentSelection;
    SentSelection sentSelection(const HttpRequest& request, const Catalogue& catalogue) const;
    void expireUnseenInstallsEveryHour(const Configuration& config, WallTime now);
    void removeUnseenInstalls(const Configuration& config, WallTime now);
    // The answer text from the selection on: kept from an earlier answer with the same quotes, or
    // written and kept.
    std::shared_ptr<const std::string> selectionText(const Configuration& config,
                                                     const std::vector<std::string>& selection, WallTime now);

    InstallStore& m_store;
    ServiceMetrics& m_metrics;
    RateLimiter m_requests;
    RateLimiter m_newInstalls;
    std::mutex m_expiryMutex;
    std::optional<WallTime> m_lastExpiry;
};

} // namespace quayline::server
