/*
 * Reads the service's options from the command line and an optional config file into a
 * ServiceOptions, and builds --help from the same table. Each option is one row of kOptions, whose
 * apply function checks a value and stores it through a Target. The command line is first split
 * into name and value pairs; then the --config file is applied, then the remaining pairs, so the
 * command line wins. Token options are gathered in the Target and replace the built-in list only
 * if at least one was seen. Checks that span several options run last.
 */
#include "ops/ServiceOptions.h"

#include "base/Text.h"

#include "feeds/Catalogue.h"
#include "store/InstallStore.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <system_error>

#ifndef QUAYLINE_SERVICE_DEFAULT_TOKEN
#error "QUAYLINE_SERVICE_DEFAULT_TOKEN must be defined by the build"
#endif

namespace quayline::server {

namespace {

// Where a value came from. It decides whether relative paths are taken from the config file's
// folder and whether config-file-only options are allowed.
enum class Source { CommandLine, ConfigFile };

template <typename Integer>
std::optional<Integer> parseInteger(std::string_view text, Integer min, Integer max)
{
    Integer value{};
    // from_chars must consume the whole text, and the range is checked afterwards. So "12x", "
    // 12", "+12" and "" all fail, as does "-1" for an unsigned type.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

// "N/SECONDS" or "off" (no limit).
std::optional<std::pair<unsigned, std::chrono::seconds>> parseLimit(std::string_view value)
{
    if (value == "off") {
        // "off" answers a count of 0 with a 60-second window. rate-limit keeps its earlier window
        // when the count is 0, while install-limit stores this one.
        return std::pair{0U, std::chrono::seconds(60)};
    }
    const std::size_t slash = value.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    // Example: "120/60" gives 120 requests per 60 seconds; "120/0", "/60" and "120" are refused. A
    // count of 0 written out, as in "0/60", is accepted and gives the same count as off.
    const auto count = parseInteger<unsigned>(value.substr(0, slash), 0, 1000000);
    const auto seconds = parseInteger<int>(value.substr(slash + 1), 1, 86400);
    if (!count || !seconds) {
        return std::nullopt;
    }
    return std::pair{*count, std::chrono::seconds(*seconds)};
}

// Where one option is being applied: the options it changes, and for a config file the folder that
// relative paths are taken from.
struct Target {
    ServiceOptions& options;
    Source source;
    std::filesystem::path baseFolder;
    std::vector<std::string> tokens; // the token options seen, which replace the default list
};

template <typename Integer>
std::string setNumber(Integer& target, std::string_view value, Integer min, Integer max,
                      std::string_view name)
{
    const auto number = parseInteger<Integer>(value, min, max);
    if (!number) {
        // The error names both bounds, for example "threads must be a number from 1 to 256".
        return std::string(name) + " must be a number from " + std::to_string(min) + " to " +
               std::to_string(max);
    }
    target = *number;
    return {};
}

std::string setPath(std::filesystem::path& target, std::string_view value, const Target& to,
                    std::string_view name)
{
    if (value.empty()) {
        return std::string(name) + " must not be empty";
    }
    std::filesystem::path path{std::string(value)};
    // Only relative paths read from a config file are rebased onto the file's folder, so the file
    // means the same thing from any working directory. ":memory:" and Postgres locations are not
    // file paths and are left as they are.
    if (to.source == Source::ConfigFile && path.is_relative() && value != ":memory:" &&
        !isPostgresLocation(std::string(value))) {
        path = to.baseFolder / path;
    }
    target = std::move(path);
    return {};
}

std::string limitText(unsigned count, std::chrono::seconds window)
{
    // Writes a limit back in the N/SECONDS form of its option, for the defaults shown in --help.
    return std::to_string(count) + "/" + std::to_string(window.count());
}

// One option: its name on the command line (after "--") and in a config file, how it reads its value
// (answering an error text, empty on success), and its --help entry. The default shown in --help is
// taken from a default-constructed ServiceOptions where the row gives shownDefault.
struct Option {
    // ConfigFileOnly options are refused on the command line by apply(), and --help shows them as
    // "name =" instead of "--name".
    enum class Where { Anywhere, ConfigFileOnly };
    std::string_view name;
    std::string_view argument; // after the name in --help; empty for a flag, which needs no value
    std::string_view help;     // lines after the first are indented under it
    // Answers an empty string on success, or an error without leading dashes, which
    // parseServiceOptions or readConfigFile then prefixes.
    std::string (*apply)(Target& to, std::string_view name, std::string_view value);
    std::string (*shownDefault)(const ServiceOptions& defaults) = nullptr;
    Where where = Where::Anywhere;
};

std::string feedOption(Target& to, std::string_view name, std::string_view value)
{
    // When applyFeedOption answers no value, the result becomes the same "unknown option" text
    // that apply() gives. Values from a config file get the file's folder for relative paths;
    // values from the command line get an empty path.
    return applyFeedOption(to.options.feed, name, value,
                           to.source == Source::ConfigFile ? to.baseFolder : std::filesystem::path())
        .value_or("unknown option " + std::string(name));
}

// Every option but --config, --help and --version, in --help order.
const Option kOptions[] = {
    {"host", "ADDRESS", "address to listen on",
     [](Target& to, std::string_view, std::string_view value) -> std::string {
         if (value.empty()) {
             return "host must not be empty";
         }
         to.options.host = std::string(value);
         return {};
     },
     [](const ServiceOptions& d) {
         return d.host;
     }},
    {"port", "PORT", "port to listen on; 0 picks a free port",
     [](Target& to, std::string_view, std::string_view value) -> std::string {
         // 0 is accepted and, as the help says, lets the system pick a free port.
         const auto port = parseInteger<int>(value, 0, 65535);
         if (!port) {
             return "port must be a number from 0 to 65535";
         }
         to.options.port = *port;
         return {};
     },
     [](const ServiceOptions& d) {
         return std::to_string(d.port);
     }},
    {"db", "PATH",
     "SQLite database of installs and selections\n"
     "(default $XDG_DATA_HOME/quayline-service/quayline-service.sqlite3)",
     [](Target& to, std::string_view name, std::string_view value) {
         return setPath(to.options.databasePath, value, to, name);
     }},
    {"releases", "FOLDER",
     "folder with <platform>.json release manifests and the files they name\n"
     "(default: no releases published)",
     [](Target& to, std::string_view name, std::string_view value) {
         return setPath(to.options.releasesFolder, value, to, name);
     }},
    {"token", "TOKEN",
     "accepted API token; repeat for several (default: the desktop\n"
     "client's built-in token). Prefer a config file: the command line\n"
     "is visible to other users.",
     [](Target& to, std::string_view, std::string_view value) -> std::string {
         if (value.empty()) {
             return "token must not be empty";
         }
         // Tokens build up in the Target, so each repeated token option adds one. They replace the
         // default list only once the whole command line or file has been read.
         to.tokens.emplace_back(value);
         return {};
     }},
    {"refresh-seconds", "N", "refresh interval told to clients",
     [](Target& to, std::string_view, std::string_view value) -> std::string {
         const auto seconds = parseInteger<int>(value, 1, 86400);
         if (!seconds) {
             return "refresh-seconds must be a number from 1 to 86400";
         }
         to.options.refreshSeconds = *seconds;
         return {};
     },
     [](const ServiceOptions& d) {
         return std::to_string(d.refreshSeconds);
     }},
    {"rate-limit", "N/SECONDS", "bootstrap requests allowed per install and window, or \"off\"\n",
     [](Target& to, std::string_view, std::string_view value) -> std::string {
         const auto limit = parseLimit(value);
         if (!limit) {
             return "rate-limit must be REQUESTS/SECONDS (for example 120/60) or off";
         }
         to.options.rateLimitRequests = limit->first;
         // With off (a count of 0) the previous window is kept, so a later numeric limit without a
         // window is not needed to restore it.
         if (limit->first != 0) {
             to.options.rateLimitWindow = limit->second;
         }
         return {};
     },
     [](const ServiceOptions& d) {
         return limitText(d.rateLimitRequests, d.rateLimitWindow);
     }},
    {"seed", "N", "seed of the simulated prices",
     [](Target& to, std::string_view, std::string_view value) -> std::string {
         // With UINT64_MAX as the upper bound, any number that fits in 64 bits is accepted; larger
         // ones fail in from_chars as out of range.
         const auto seed = parseInteger<std::uint64_t>(value, 0, UINT64_MAX);
         if (!seed) {
             return "seed must be a non-negative integer";
         }
         to.options.seed = *seed;
         return {};
     },
     [](const ServiceOptions& d) {
         return std::to_string(d.seed);
     }},
    {"unavailable", "ID,ID", "instruments answered without a price",
     [](Target& to, std::string_view, std::string_view value) -> std::string {
         // Each id is checked against the bundled catalogue. The first unknown id refuses the
         // whole list and leaves the earlier value in place.
         const Catalogue catalogue = Catalogue::bundled();
         std::vector<std::string> ids;
         for (const std::string_view id : splitList(value)) {
             if (!catalogue.contains(id)) {
                 return "unavailable names an instrument the catalogue does not hold: " + std::string(id);
             }
             ids.emplace_back(id);
         }
         to.options.unavailable = std::move(ids);
         return {};
     }},
    {"cert", "PATH", "serve HTTPS with this PEM certificate chain (and --key)",
     [](Target& to, std::string_view name, std::string_view value) {
         return setPath(to.options.certificatePath, value, to, name);
     }},
    {"key", "PATH", "the private key of --cert",
     [](Target& to, std::string_view name, std::string_view value) {
         return setPath(to.options.privateKeyPath, value, to, name);
     }},
    {"public-base-url", "URL",
     "origin used in download links (default: the listening address and\n"
     "port; required with --releases when listening on 0.0.0.0 or ::)",
     [](Target& to, std::string_view, std::string_view value) -> std::string {
         std::string url(value);
         // Trailing slashes are removed so that links can be built by adding a path. An empty
         // result, including a value made only of slashes, is accepted and clears the setting.
         while (!url.empty() && url.back() == '/') {
             url.pop_back();
         }
         const bool schemeOk = url.starts_with("http://") || url.starts_with("https://");
         // Spaces, tabs, quotes, angle brackets and backslashes are refused, since the value
         // becomes part of download links.
         const bool clean = url.find_first_of(" \t\"<>\\") == std::string::npos;
         if (!url.empty() && (!schemeOk || !clean)) {
             return "public-base-url must be an http:// or https:// URL";
         }
         to.options.publicBaseURL = std::move(url);
         return {};
     }},
    {"threads", "N", "threads serving the connections",
     [](Target& to, std::string_view name, std::string_view value) {
         return setNumber(to.options.threads, value, 1, 256, name);
     },
     [](const ServiceOptions& d) {
         // A default of 0 or less is described in words; the option itself accepts only 1 to 256.
         return d.threads > 0 ? std::to_string(d.threads) : std::string("one per CPU the service may run on");
     }},
    {"max-connections", "N", "open connections at most",
     [](Target& to, std::string_view name, std::string_view value) {
         return setNumber(to.options.maxConnections, value, 1U, 100000U, name);
     },
     [](const ServiceOptions& d) {
         return std::to_string(d.maxConnections);
     }},
    {"max-connections-per-address", "N", "open connections from one client address at most",
     [](Target& to, std::string_view name, std::string_view value) {
         return setNumber(to.options.maxConnectionsPerAddress, value, 1U, 100000U, name);
     },
     [](const ServiceOptions& d) {
         return std::to_string(d.maxConnectionsPerAddress);
     }},
    {"request-timeout", "SECONDS",
     "a connection must deliver each whole request within this time of\n"
     "its request line (a fifth of it near the connection limit)",
     [](Target& to, std::string_view name, std::string_view value) {
         int seconds = 0;
         // The number goes through a local int first, so requestTimeout changes only when the
         // value is valid.
         std::string error = setNumber(seconds, value, 1, 3600, name);
         if (error.empty()) {
             to.options.requestTimeout = std::chrono::seconds(seconds);
         }
         return error;
     },
     [](const ServiceOptions& d) {
         return std::to_string(d.requestTimeout.count());
     }},
    {"install-limit", "N/SECONDS", "new installs registered per client address and window, or \"off\"\n",
     [](Target& to, std::string_view, std::string_view value) -> std::string {
         const auto limit = parseLimit(value);
         if (!limit) {
             return "install-limit must be INSTALLS/SECONDS (for example 20/3600) or off";
         }
         // Unlike rate-limit, the window is stored even for off, so it becomes 60 seconds.
         to.options.newInstallLimit = limit->first;
         to.options.newInstallWindow = limit->second;
         return {};
     },
     [](const ServiceOptions& d) {
         return limitText(d.newInstallLimit, d.newInstallWindow);
     }},
    {"install-expiry-days", "N", "remove installs unseen for N days; 0 keeps them",
     [](Target& to, std::string_view name, std::string_view value) {
         return setNumber(to.options.installExpiryDays, value, 0, 36500, name);
     },
     [](const ServiceOptions& d) {
         return std::to_string(d.installExpiryDays);
     }},
    {"access-log", "", "log one line per request to standard error",
     [](Target& to, std::string_view, std::string_view value) -> std::string {
         // A flag given on the command line without a value arrives here as "true" from
         // splitCommandLine; a config file may use any of the listed words.
         if (value == "true" || value == "on" || value == "yes" || value == "1") {
             to.options.accessLog = true;
         } else if (value == "false" || value == "off" || value == "no" || value == "0") {
             to.options.accessLog = false;
         } else {
             return "access-log must be true or false";
         }
         return {};
     }},
    {"feed", "simulated|live", "where prices come from", feedOption,
     [](const ServiceOptions& d) -> std::string {
         return d.feed.kind == FeedOptions::Kind::Live ? "live" : "simulated";
     }},
    {"catalogue", "FILE",
     "JSON catalogue of instruments, each naming its live source\n"
     "(default: the bundled catalogue and sources)",
     feedOption},
    {"source-url", "NAME=URL", "base URL of a live source: binance, ecb or fmp", feedOption},
    {"source-interval", "NAME=SECONDS",
     "one upstream request per interval (defaults: binance 60,\n"
     "ecb 3600, fmp 900)",
     feedOption},
    {"stale-seconds", "N",
     "how long past its due refresh the last good price of a failing\n"
     "source is still served",
     feedOption,
     [](const ServiceOptions& d) {
         return std::to_string(d.feed.staleSeconds);
     }},
    {"upstream-timeout", "N", "seconds allowed for one upstream request", feedOption,
     [](const ServiceOptions& d) {
         return std::to_string(d.feed.upstreamTimeoutSeconds);
     }},
    {"source-key", "NAME=KEY",
     "(config file) API key of a source; fmp reads QUAYLINE_FMP_API_KEY\n"
     "when the file gives none",
     feedOption, nullptr, Option::Where::ConfigFileOnly},
};

const Option* findOption(std::string_view name)
{
    for (const Option& option : kOptions) {
        // A linear scan by exact, case-sensitive name; names are stored without dashes.
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// Applies one option; answers an error text, empty on success.
std::string apply(Target& to, std::string_view name, std::string_view value)
{
    const Option* option = findOption(name);
    if (!option) {
        return "unknown option " + std::string(name);
    }
    if (option->where == Option::Where::ConfigFileOnly && to.source == Source::CommandLine) {
        return std::string(name) + " is read from a config file or the environment, not the command line";
    }
    // Every error text from here omits dashes and location; the caller adds them for its source.
    return option->apply(to, name, value);
}

// "  --name ARGUMENT" and its help, continued lines indented under the help's first column.
void appendUsage(std::string& out, std::string_view head, std::string_view help)
{
    constexpr std::size_t kHelpColumn = 27;
    out += head;
    // A head that leaves no room for at least one space before column 27 goes on a line of its
    // own, and the help starts on the next line at the column. Example: "
    // --max-connections-per-address N" is 33 characters long, so it is split.
    if (head.size() + 1 > kHelpColumn) {
        out += '\n';
        out.append(kHelpColumn, ' ');
    } else {
        out.append(kHelpColumn - head.size(), ' ');
    }
    // Each '\n'-separated piece of the help gets its own output line, and every piece after the
    // first is indented to the column.
    for (std::size_t start = 0; start < help.size();) {
        std::size_t end = help.find('\n', start);
        if (end == std::string_view::npos) {
            end = help.size();
        }
        if (start > 0) {
            out.append(kHelpColumn, ' ');
        }
        out += help.substr(start, end - start);
        out += '\n';
        start = end + 1;
    }
}

std::string readConfigFile(const std::filesystem::path& path, ServiceOptions& options)
{
    std::ifstream stream(path);
    // A missing or unreadable file is one error, with no line number.
    if (!stream) {
        return "cannot read config file " + path.string();
    }
    // Relative paths inside the file are taken from the file's own folder, the parent_path of the
    // path as given.
    Target target{options, Source::ConfigFile, path.parent_path(), {}};
    std::string line;
    int lineNumber = 0;
    while (std::getline(stream, line)) {
        ++lineNumber;
        const std::string_view text = trim(line);
        // Blank lines and lines whose first non-blank character is '#' are skipped; a '#' later in
        // a line is part of the value.
        if (text.empty() || text.front() == '#') {
            continue;
        }
        // The first '=' separates key from value, so a value may itself contain '='; both sides
        // are trimmed. Example: "source-key = fmp=abc" gives the key "source-key" and the value
        // "fmp=abc".
        const std::size_t equals = text.find('=');
        const std::string where = path.string() + ":" + std::to_string(lineNumber) + ": ";
        if (equals == std::string_view::npos) {
            return where + "expected key = value";
        }
        const std::string_view key = trim(text.substr(0, equals));
        // Naming config or help in a file gets the same unknown-option error as any name missing
        // from kOptions, so one config file cannot pull in another.
        if (key == "config" || key == "help") {
            return where + "unknown option " + std::string(key);
        }
        // The first bad line stops the read with "path:line: " in front of the error; options
        // applied from earlier lines stay changed.
        if (std::string error = apply(target, key, trim(text.substr(equals + 1))); !error.empty()) {
            return where + error;
        }
    }
    // The file's tokens replace the list only if the file gave at least one.
    if (!target.tokens.empty()) {
        options.tokens = std::move(target.tokens);
    }
    return {};
}

} // namespace

// The token list starts with the build's default token. Any token option replaces the whole list
// rather than adding to it.
ServiceOptions::ServiceOptions()
    : tokens{QUAYLINE_SERVICE_DEFAULT_TOKEN}
{
}

namespace {

// The command line as name and value pairs ("--name=value", "--name value", and "true" for a flag), or
// the outcome that ends the parse (help, version, an error).
struct CommandLine {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::optional<OptionsParse::Outcome> ending;
    std::string error;
};

CommandLine splitCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    // failWith records an Error outcome and returns a copy of the line read so far, so each error
    // path can return it directly.
    const auto failWith = [&](std::string error) {
        line.ending = OptionsParse::Outcome::Error;
        line.error = std::move(error);
        return line;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Arguments are taken in order, so --help before a bad argument wins, while a bad argument
        // before --help ends in its error.
        if (argument == "--help" || argument == "-h") {
            line.ending = OptionsParse::Outcome::Help;
            return line;
        }
        if (argument == "--version") {
            line.ending = OptionsParse::Outcome::Version;
            return line;
        }
        if (!argument.starts_with("--")) {
            return failWith("unexpected argument " + argument);
        }
        const std::size_t equals = argument.find('=');
        // The name is what follows "--", up to an '=' if there is one: "--port=80" gives "port"
        // and "80".
        std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const Option* option = findOption(name);
        // config is not in kOptions but is accepted here; applyConfigFile reads it later.
        if (!option && name != "config") {
            return failWith("unknown option --" + name);
        }
        // A flag (a row with no argument) given without '=' takes "true" and never uses the next
        // argument, so "--access-log off" leaves "off" as an unexpected argument. A flag given
        // with '=' passes its value on like any other option.
        if (option && option->argument.empty() && equals == std::string::npos) {
            line.pairs.emplace_back(name, "true");
        } else if (equals != std::string::npos) {
            line.pairs.emplace_back(std::move(name), argument.substr(equals + 1));
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken as the value whatever it looks like, so "--host --port"
            // sets host to "--port".
            line.pairs.emplace_back(std::move(name), arguments[++i]);
        } else {
            return failWith("option --" + name + " needs a value");
        }
    }
    return line;
}

// Applies the --config file of the command line, when it names one; an error, or empty.
std::string applyConfigFile(const CommandLine& line, ServiceOptions& options)
{
    bool sawConfig = false;
    for (const auto& [name, value] : line.pairs) {
        if (name != "config") {
            continue;
        }
        // A second --config is refused even when the first file read well; by then that file has
        // already been applied.
        if (sawConfig) {
            return "--config may be given once";
        }
        sawConfig = true;
        if (std::string error = readConfigFile(value, options); !error.empty()) {
            return error;
        }
    }
    return {};
}

// What no single option can check: an error, or empty.
std::string checkCombination(const ServiceOptions& options)
{
    // Certificate and key must be given together or not at all.
    if (options.certificatePath.empty() != options.privateKeyPath.empty()) {
        return "TLS needs both --cert and --key";
    }
    // Download links are built from the configuration, and a wildcard address names no host a client
    // could reach.
    const bool wildcardHost = options.host == "0.0.0.0" || options.host == "::" || options.host == "[::]";
    // A wildcard host is a problem only when releases are served and no public base URL gives the
    // links a reachable origin.
    if (wildcardHost && !options.releasesFolder.empty() && options.publicBaseURL.empty()) {
        return "serving releases on every address (--host " + options.host +
               ") needs --public-base-url for the download links";
    }
    return {};
}

} // namespace

OptionsParse parseServiceOptions(const std::vector<std::string>& arguments)
{
    OptionsParse result;
    const auto failWith = [&](std::string error) {
        result.outcome = OptionsParse::Outcome::Error;
        result.error = std::move(error);
        return result;
    };
    const CommandLine line = splitCommandLine(arguments);
    if (line.ending) {
        result.outcome = *line.ending;
        result.error = line.error;
        return result;
    }
    // The config file is applied before any command-line pair, wherever --config stands among the
    // arguments.
    if (std::string error = applyConfigFile(line, result.options); !error.empty()) {
        return failWith(error);
    }
    // The command line overrides the config file, whatever the order.
    Target target{result.options, Source::CommandLine, {}, {}};
    for (const auto& [name, value] : line.pairs) {
        if (name == "config") {
            continue;
        }
        if (std::string error = apply(target, name, value); !error.empty()) {
            // apply's errors lack dashes, so the command line puts "--" in front and rewrites an
            // unknown name as "unknown option --name". Example: "port must be a number from 0 to
            // 65535" becomes "--port must be a number from 0 to 65535".
            return failWith(error.starts_with("unknown option ") ? "unknown option --" + name : "--" + error);
        }
    }
    // Command-line tokens, if any, replace whatever the config file or the default gave.
    if (!target.tokens.empty()) {
        result.options.tokens = std::move(target.tokens);
    }
    // The combination check sees the merged result of the file and the command line.
    if (std::string error = checkCombination(result.options); !error.empty()) {
        return failWith(error);
    }
    return result;
}

std::string serviceUsage()
{
    std::string usage = R"(Usage: quayline-service [options]

Serves the Quayline market-data API (bootstrap, symbol search, updates) with simulated or live quotes.

Options:
)";
    // The defaults in the help come from a freshly constructed ServiceOptions, so they match the
    // constructor and member initialisers.
    const ServiceOptions defaults;
    for (const Option& option : kOptions) {
        std::string head = option.where == Option::Where::ConfigFileOnly
                               ? "  " + std::string(option.name) + " ="
                               : "  --" + std::string(option.name);
        if (!option.argument.empty()) {
            head += " " + std::string(option.argument);
        }
        std::string help(option.help);
        if (option.shownDefault) {
            // A help text ending in '\n' gets its default on a line of its own; otherwise the
            // default follows after a space. rate-limit and install-limit use the first form.
            help += (help.ends_with('\n') ? "(default " : " (default ") + option.shownDefault(defaults) + ")";
        }
        appendUsage(usage, head, help);
    }
    appendUsage(usage, "  --config FILE",
                "read options from FILE: \"key = value\" lines with the option names\n"
                "above (without the dashes), \"#\" starts a comment; command-line\n"
                "options override the file");
    appendUsage(usage, "  -h, --help", "show this help");
    appendUsage(usage, "  --version", "show the version");
    usage +=
        "\nOn start the service prints \"quayline-service listening on <origin>\" and serves until SIGINT or "
        "SIGTERM.\n";
    return usage;
}

std::filesystem::path defaultDatabasePath(const std::function<const char*(const char*)>& environment)
{
    const std::filesystem::path fileName =
        std::filesystem::path("quayline-service") / "quayline-service.sqlite3";
    // Only absolute values are used: an empty or relative XDG_DATA_HOME or HOME is passed over.
    // Lookups go through the given function, not the process environment directly.
    if (const char* dataHome = environment("XDG_DATA_HOME"); dataHome && *dataHome == '/') {
        return std::filesystem::path(dataHome) / fileName;
    }
    if (const char* home = environment("HOME"); home && *home == '/') {
        return std::filesystem::path(home) / ".local" / "share" / fileName;
    }
    // With neither variable usable, the file name is relative to the working directory and has no
    // parent folder to create.
    return "quayline-service.sqlite3";
}

} // namespace quayline::server
