#include "FeedFactory.h"
#include "InstallStore.h"
#include "MarketDataServer.h"
#include "SelectionStore.h"
#include "ServiceOptions.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <pthread.h>
#include <system_error>
#include <thread>

using namespace quayline::service;

int main(int argc, char* argv[])
{
    const OptionsParse parsed = parseServiceOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.outcome == OptionsParse::Outcome::Help) {
        std::fputs(serviceUsage().c_str(), stdout);
        return EXIT_SUCCESS;
    }
    if (parsed.outcome == OptionsParse::Outcome::Version) {
        std::printf("quayline-service %s\n", QUAYLINE_SERVICE_VERSION);
        return EXIT_SUCCESS;
    }
    if (parsed.outcome == OptionsParse::Outcome::Error) {
        std::fprintf(stderr, "quayline-service: %s\nTry 'quayline-service --help'.\n", parsed.error.c_str());
        return 2;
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
    const auto environment = [](const char* name) {
        return std::getenv(name);
    };

    try {
        if (options.databasePath.empty()) {
            options.databasePath = defaultDatabasePath([](const char* name) { return std::getenv(name); });
        }
        if (options.databasePath != ":memory:" && !isPostgresLocation(options.databasePath.string()) &&
            options.databasePath.has_parent_path()) {
            std::filesystem::create_directories(options.databasePath.parent_path());
        }
        FeedSetup feed = makeFeed(options.feed, options.seed, options.unavailable, environment);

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
                // Reads the command line and config file again, then the catalogue; a broken one keeps
                // the running configuration.
                const OptionsParse again =
                    parseServiceOptions(std::vector<std::string>(argv + 1, argv + argc));
                if (again.outcome != OptionsParse::Outcome::Run) {
                    std::fprintf(stderr, "quayline-service: reload refused: %s\n", again.error.c_str());
                    continue;
                }
                try {
                    FeedSetup reloaded = makeFeed(again.options.feed, again.options.seed,
                                                  again.options.unavailable, environment, {}, live.get());
                    server.reload(again.options, std::move(reloaded.feed), std::move(reloaded.catalogue));
                    if (live) {
                        live->stop(); // requests still under the old configuration read what it holds
                    }
                    live = std::move(reloaded.live);
                    std::fprintf(stderr, "quayline-service: configuration and catalogue reloaded\n");
                } catch (const std::exception& error) {
                    std::fprintf(stderr, "quayline-service: reload refused: %s\n", error.what());
                }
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
        std::fprintf(stderr, "quayline-service: %s\n", error.what());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
