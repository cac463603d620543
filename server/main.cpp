#include "MarketDataServer.h"
#include "SelectionStore.h"
#include "ServiceOptions.h"
#include "SimulatedFeed.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <pthread.h>
#include <set>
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

    // SIGINT and SIGTERM are taken by one waiting thread; block them before any other thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        if (options.databasePath.empty()) {
            options.databasePath = defaultDatabasePath([](const char* name) { return std::getenv(name); });
        }
        if (options.databasePath != ":memory:" && options.databasePath.has_parent_path()) {
            std::filesystem::create_directories(options.databasePath.parent_path());
        }
        const std::set<std::string, std::less<>> unavailable(options.unavailable.begin(),
                                                             options.unavailable.end());
        auto feed = std::make_shared<SimulatedFeed>(options.seed, unavailable);

        MarketDataServer server(options, feed);
        server.bind();
        std::printf("quayline-service listening on %s\n", server.origin().c_str());
        std::fflush(stdout);

        std::atomic<bool> signalled{false};
        std::thread signalWaiter([&] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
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
