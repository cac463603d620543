#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quayline::server {

// Where quotes come from: the simulator, or live upstream sources per instrument.
struct FeedOptions {
    enum class Kind { Simulated, Live };
    Kind kind = Kind::Simulated;
    std::filesystem::path cataloguePath; // empty: the bundled catalogue and its bundled routes
    std::map<std::string, std::string, std::less<>> sourceURLs; // source name to base URL
    std::map<std::string, std::string, std::less<>> sourceKeys; // source name to API key
    std::map<std::string, int, std::less<>> sourceIntervals;    // source name to seconds
    int staleSeconds = 3600;
    int upstreamTimeoutSeconds = 10;
};

// Applies one feed option given as key and value (a command-line option without its dashes, or a
// config-file line); the service's option table names the keys and gives their --help. Answers nothing when
// the key is not a feed option, else an error text that is empty on success. Relative paths are taken
// relative to baseFolder.
std::optional<std::string> applyFeedOption(FeedOptions& options, std::string_view key, std::string_view value,
                                           const std::filesystem::path& baseFolder);

} // namespace quayline::server
