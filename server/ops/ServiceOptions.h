#pragma once

#include "feeds/FeedOptions.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quayline::server {

// Everything the service can be configured with, from the command line or a config file.
struct ServiceOptions {
    std::string host = "127.0.0.1";
    int port = 8787;                      // 0 picks a free port
    std::filesystem::path databasePath;   // empty: defaultDatabasePath()
    std::filesystem::path releasesFolder; // empty: no releases published
    std::vector<std::string>
        tokens; // accepted bearer tokens; filled with the client's built-in one by default
    int refreshSeconds = 300;
    unsigned rateLimitRequests = 120; // per install and window; 0 disables the limit
    std::chrono::seconds rateLimitWindow{60};
    std::uint64_t seed = 1;
    std::vector<std::string> unavailable;  // instruments the simulated feed leaves without a price
    std::filesystem::path certificatePath; // TLS when both certificate and key are given
    std::filesystem::path privateKeyPath;
    std::string publicBaseURL; // origin for download links; empty: the bound address and port
    int threads = 0; // threads polling the connections and running the handlers; 0: one per usable CPU
    unsigned maxConnections = 1000;
    unsigned maxConnectionsPerAddress = 16;
    std::chrono::seconds requestTimeout{10};  // to deliver a whole request; also the longest silence
    std::chrono::seconds keepAliveTimeout{5}; // a kept-alive connection's wait for its next request
    unsigned maxRequestsPerConnection = 1000;
    std::chrono::seconds connectionLifetime{60};
    unsigned newInstallLimit = 20; // new installs per client address and window; 0: no limit
    std::chrono::seconds newInstallWindow{3600};
    int installExpiryDays = 365; // installs unseen for longer are removed; 0 keeps them for ever
    bool accessLog = false;
    FeedOptions feed;

    ServiceOptions();
};

struct OptionsParse {
    enum class Outcome { Run, Help, Version, Error };
    Outcome outcome = Outcome::Run;
    ServiceOptions options;
    std::string error;
};

// Parses the arguments after the program name. A --config file is read first and the other
// command-line options override it, whatever their order; repeated --token options (or token lines)
// replace the default token list. Relative paths in a config file are relative to the file.
OptionsParse parseServiceOptions(const std::vector<std::string>& arguments);

std::string serviceUsage();

// $XDG_DATA_HOME/quayline-service/quayline-service.sqlite3, falling back to ~/.local/share and then
// to the working directory.
std::filesystem::path defaultDatabasePath(const std::function<const char*(const char*)>& environment);

} // namespace quayline::server
