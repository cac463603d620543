#include "MarketDataServer.h"
#include "base/Log.h"
#include "feeds/FeedFactory.h"
#include "ops/ServiceOptions.h"
#include "store/InstallStore.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <pthread.h>
#include <system_error>
#include <thread>

using namespace quayline::server;

namespace {

const char* environment(const char* name)
{
    return std::getenv(name);
}

// The exit status of a command line that asks for no service (help, version, an error), or nothing.
std::optional<int> answerWithoutServing(const OptionsParse& parsed)
{
    switch (parsed.outcome) {
    case OptionsParse::Outcome::Help:
        std::fputs(serviceUsage().c_str(), stdout);
        return EXIT_SUCCESS;
    case OptionsParse::Outcome::Version:
        std::printf("quayline-service %s\n", QUAYLINE_SERVICE_VERSION);
        return EXIT_SUCCESS;
    case OptionsParse::Outcome::Error:
        std::fprintf(stderr, "quayline-service: %s\nTry 'quayline-service --help'.\n", parsed.error.c_str());
        return 2;
    case OptionsParse::Outcome::Run:
        break;
    }
    return std::nullopt;
}

// The default database file when none is given, in a folder that exists.
void prepareDatabase(ServiceOptions& options)
{
    if (options.databasePath.empty()) {
        options.databasePath = defaultDatabasePath(&environment);
    }
    if (options.databasePath != ":memory:" && !isPostgresLocation(options.databasePath.string()) &&
        options.databasePath.has_parent_path()) {
        std::filesystem::create_directories(options.databasePath.parent_path());
    }
}

// SIGHUP: reads the command line and config file again, then the catalogue, and serves later requests
// with them; a broken one keeps the running configuration. live is the live feed in service, whose
// quotes a reloaded one takes over.
void reload(MarketDataServer& server, std::shared_ptr<LiveFeed>& live,
            const std::vector<std::string>& arguments)
{
    const OptionsParse again = parseServiceOptions(arguments);
    if (again.outcome != OptionsParse::Outcome::Run) {
        logLine("reload refused: " + again.error);
        return;
    }
    try {
        FeedSetup reloaded = makeFeed(again.options.feed, again.options.seed, again.options.unavailable,
                                      &environment, {}, live.get());
        server.reload(again.options, std::move(reloaded.feed), std::move(reloaded.catalogue));
        if (live) {
            live->stop(); // requests still under the old configuration read what it holds
        }
        live = std::move(reloaded.live);
        logLine("configuration and catalogue reloaded");
    } catch (const std::exception& error) {
        logLine("reload refused: " + std::string(error.what()));
    }
}

} // namespace

int main(int argc, char* argv[])
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const OptionsParse parsed = parseServiceOptions(arguments);
    if (const std::optional<int> status = answerWithoutServing(parsed)) {
        return *status;
    }
    ServiceOptions options = parsed.options;

    // SIGINT and SIGTERM (stop) and SIGHUP (reload) are taken by one waiting thread; block them before
    // any other thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        prepareDatabase(options);
        FeedSetup feed = makeFeed(options.feed, options.seed, options.unavailable, &environment);

        // The live feed in service, whose quotes a reloaded one takes over. Destroyed after the server,
        // which cancels its fetches.
        std::shared_ptr<LiveFeed> live = std::move(feed.live);
        MarketDataServer server(options, std::move(feed.feed), std::move(feed.catalogue));
        server.bind();
        std::printf("quayline-service listening on %s\n", server.origin().c_str());
        std::fflush(stdout);

        std::atomic<bool> signalled{false};
        std::thread signalWaiter([&] {
            int signal = 0;
            while (sigwait(&stopSignals, &signal) == 0 && signal == SIGHUP) {
                reload(server, live, arguments);
            }
            signalled = true;
            server.stop();
        });
        server.run();
        if (!signalled) {
            // The server stopped by itself: wake the waiter so it can be joined.
            pthread_kill(signalWaiter.native_handle(), SIGTERM);
        }
        signalWaiter.join();
    } catch (const std::exception& error) {
        logLine(error.what());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
