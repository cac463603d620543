/*
 * Turns the service's command-line arguments, plus at most one "key = value" config file, into a
 * validated ServiceOptions, and also supplies the usage text and the default database path.
 * parseServiceOptions first splits the arguments into name/value pairs. It then applies the config
 * file named by --config, if any, and after that applies the remaining command-line pairs over it,
 * so the command line overrides the file whatever the argument order. Each pass uses its own
 * OptionApplier, which checks and stores one option at a time and gathers tokens on the side, so
 * the tokens given in one pass replace the earlier set instead of adding to it. Checks that span
 * several options run last.
 */
#include "ServiceOptions.h"

#include "Catalogue.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <system_error>

#ifndef QUAYLINE_SERVICE_DEFAULT_TOKEN
#error "QUAYLINE_SERVICE_DEFAULT_TOKEN must be defined by the build"
#endif

namespace quayline::service {

namespace {

// Decides whether setPath resolves relative paths against the config file's folder.
enum class Source { CommandLine, ConfigFile };

// Strips only space, tab, CR and LF from both ends. The result views the caller's storage, so that
// string must outlive it.
std::string_view trim(std::string_view text)
{
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Accepts only a whole decimal number inside [min, max]. from_chars rejects leading whitespace and
// '+', and rejects '-' for unsigned types. The end check rejects trailing text: "80x" parses 80
// but stops at 'x', so it fails.
template <typename Integer>
std::optional<Integer> parseInteger(std::string_view text, Integer min, Integer max)
{
    Integer value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

// "N/SECONDS" or "off" (no limit).
std::optional<std::pair<unsigned, std::chrono::seconds>> parseLimit(std::string_view value)
{
    // "off" yields a count of 0 with a 60-second window. "0/60" also yields a count of 0.
    if (value == "off") {
        return std::pair{0U, std::chrono::seconds(60)};
    }
    // Splits at the first slash, so "5/10/20" fails because "10/20" has trailing text. "120/60"
    // gives 120 per 60 seconds, and the window must be 1 to 86400 seconds.
    const std::size_t slash = value.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto count = parseInteger<unsigned>(value.substr(0, slash), 0, 1000000);
    const auto seconds = parseInteger<int>(value.substr(slash + 1), 1, 86400);
    if (!count || !seconds) {
        return std::nullopt;
    }
    return std::pair{*count, std::chrono::seconds(*seconds)};
}

// Options that take no value on the command line.
bool isFlag(std::string_view name)
{
    // A flag may still be given a value with '=', for example "--access-log=false".
    return name == "access-log";
}

// Guards the command line only; config file keys reach apply's final branch instead. "config" is
// listed here but apply does not handle it, so both passes skip or reject it before apply.
bool isKnownOption(std::string_view name)
{
    static constexpr std::string_view known[] = {"host",
                                                 "port",
                                                 "db",
                                                 "releases",
                                                 "cert",
                                                 "key",
                                                 "token",
                                                 "refresh-seconds",
                                                 "rate-limit",
                                                 "seed",
                                                 "unavailable",
                                                 "public-base-url",
                                                 "threads",
                                                 "max-connections",
                                                 "max-connections-per-address",
                                                 "request-timeout",
                                                 "install-limit",
                                                 "install-expiry-days",
                                                 "access-log",
                                                 "config"};
    return std::find(std::begin(known), std::end(known), name) != std::end(known);
}

// Splits at commas, trims each item and drops empty ones. "a, ,b," gives ["a","b"] and an empty
// text gives an empty list. Duplicates are kept.
std::vector<std::string> splitList(std::string_view text)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    // Using <= visits the piece after a trailing comma. The loop ends once start passes the end.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view item = trim(text.substr(start, end - start));
        if (!item.empty()) {
            items.emplace_back(item);
        }
        start = end + 1;
    }
    return items;
}

// Applies one option; answers an error text, empty on success. baseFolder resolves relative paths
// of a config file.
class OptionApplier {
public:
    // Keeps a reference to options, so the ServiceOptions must outlive the applier.
    OptionApplier(ServiceOptions& options, Source source, std::filesystem::path baseFolder)
        : m_options(options)
        , m_source(source)
        , m_baseFolder(std::move(baseFolder))
    {
    }

    // Lets the caller replace the stored tokens only when this pass named at least one token.
    bool sawTokens() const { return !m_tokens.empty(); }
    const std::vector<std::string>& tokens() const { return m_tokens; }

    // Returns an error text without the leading "--", and the command-line caller adds it. A
    // failing key leaves its own field unchanged, but options applied earlier stay applied.
    std::string apply(std::string_view key, std::string_view value)
    {
        if (key == "host") {
            if (value.empty()) {
                return "host must not be empty";
            }
            m_options.host = std::string(value);
        } else if (key == "port") {
            // Port 0 is accepted; the usage text says it picks a free port.
            const auto port = parseInteger<int>(value, 0, 65535);
            if (!port) {
                return "port must be a number from 0 to 65535";
            }
            m_options.port = *port;
        } else if (key == "db") {
            return setPath(m_options.databasePath, value, "db");
        } else if (key == "releases") {
            return setPath(m_options.releasesFolder, value, "releases");
        } else if (key == "cert") {
            return setPath(m_options.certificatePath, value, "cert");
        } else if (key == "key") {
            return setPath(m_options.privateKeyPath, value, "key");
        } else if (key == "token") {
            if (value.empty()) {
                return "token must not be empty";
            }
            // Tokens gather in m_tokens, duplicates included, rather than in the options. The
            // caller copies them over at the end of the pass.
            m_tokens.emplace_back(value);
        } else if (key == "refresh-seconds") {
            const auto seconds = parseInteger<int>(value, 1, 86400);
            if (!seconds) {
                return "refresh-seconds must be a number from 1 to 86400";
            }
            m_options.refreshSeconds = *seconds;
        } else if (key == "rate-limit") {
            return setRateLimit(value);
        } else if (key == "seed") {
            const auto seed = parseInteger<std::uint64_t>(value, 0, UINT64_MAX);
            if (!seed) {
                return "seed must be a non-negative integer";
            }
            m_options.seed = *seed;
        } else if (key == "unavailable") {
            // Builds the bundled catalogue each time this key is applied. Every id is checked
            // before anything is stored, so one bad id leaves the previous list untouched.
            const Catalogue catalogue = Catalogue::bundled();
            std::vector<std::string> ids = splitList(value);
            for (const std::string& id : ids) {
                if (!catalogue.contains(id)) {
                    return "unavailable names an instrument the catalogue does not hold: " + id;
                }
            }
            m_options.unavailable = std::move(ids);
        } else if (key == "public-base-url") {
            std::string url(value);
            while (!url.empty() && url.back() == '/') {
                url.pop_back();
            }
            const bool schemeOk = url.starts_with("http://") || url.starts_with("https://");
            // Rejects space, tab, double quote, angle brackets and backslash anywhere in the URL.
            const bool clean = url.find_first_of(" \t\"<>\\") == std::string::npos;
            if (!url.empty() && (!schemeOk || !clean)) {
                return "public-base-url must be an http:// or https:// URL";
            }
            m_options.publicBaseUrl = std::move(url);
        } else if (key == "threads") {
            // Integer is deduced from both the field and the bounds, so the literal types here (1
            // versus 1U) must match the field's type.
            return setNumber(m_options.threads, value, 1, 256, key);
        } else if (key == "max-connections") {
            return setNumber(m_options.maxConnections, value, 1U, 100000U, key);
        } else if (key == "max-connections-per-address") {
            return setNumber(m_options.maxConnectionsPerAddress, value, 1U, 100000U, key);
        } else if (key == "request-timeout") {
            // Parses into a local so a failed parse leaves requestTimeout unchanged.
            int seconds = 0;
            if (std::string error = setNumber(seconds, value, 1, 3600, key); !error.empty()) {
                return error;
            }
            m_options.requestTimeout = std::chrono::seconds(seconds);
        } else if (key == "install-limit") {
            const auto limit = parseLimit(value);
            if (!limit) {
                return "install-limit must be INSTALLS/SECONDS (for example 20/3600) or off";
            }
            // Unlike rate-limit, "off" also overwrites the window, with 60 seconds.
            m_options.newInstallLimit = limit->first;
            m_options.newInstallWindow = limit->second;
        } else if (key == "install-expiry-days") {
            // The usage text says 0 keeps installs for good.
            return setNumber(m_options.installExpiryDays, value, 0, 36500, key);
        } else if (key == "access-log") {
            // Only these exact lowercase spellings count, so "TRUE" fails.
            if (value == "true" || value == "on" || value == "yes" || value == "1") {
                m_options.accessLog = true;
            } else if (value == "false" || value == "off" || value == "no" || value == "0") {
                m_options.accessLog = false;
            } else {
                return "access-log must be true or false";
            }
        } else {
            // parseServiceOptions recognises this prefix and rewrites it as "unknown option
            // --name".
            return "unknown option " + std::string(key);
        }
        return {};
    }

private:
    // Error texts come from the bounds, for example "threads must be a number from 1 to 256".
    template <typename Integer>
    static std::string setNumber(Integer& target, std::string_view value, Integer min, Integer max,
                                 std::string_view name)
    {
        const auto number = parseInteger<Integer>(value, min, max);
        if (!number) {
            return std::string(name) + " must be a number from " + std::to_string(min) + " to " +
                   std::to_string(max);
        }
        target = *number;
        return {};
    }

    // A config line "db = data.sqlite3" in /etc/q/q.conf becomes /etc/q/data.sqlite3. Command-line
    // paths stay relative to the working directory. ":memory:" is never joined to a folder, so it
    // reaches the target unchanged.
    std::string setPath(std::filesystem::path& target, std::string_view value, const char* name)
    {
        if (value.empty()) {
            return std::string(name) + " must not be empty";
        }
        std::filesystem::path path{std::string(value)};
        if (m_source == Source::ConfigFile && path.is_relative() && value != ":memory:") {
            path = m_baseFolder / path;
        }
        target = std::move(path);
        return {};
    }

    // With a count of 0 the window keeps its earlier value.
    std::string setRateLimit(std::string_view value)
    {
        const auto limit = parseLimit(value);
        if (!limit) {
            return "rate-limit must be REQUESTS/SECONDS (for example 120/60) or off";
        }
        m_options.rateLimitRequests = limit->first;
        if (limit->first != 0) {
            m_options.rateLimitWindow = limit->second;
        }
        return {};
    }

    ServiceOptions& m_options;
    Source m_source;
    std::filesystem::path m_baseFolder;
    std::vector<std::string> m_tokens;
};

// Stops at the first bad line and returns "path:line: message". Options applied from earlier lines
// stay in options, but the caller fails anyway.
std::string readConfigFile(const std::filesystem::path& path, ServiceOptions& options)
{
    std::ifstream stream(path);
    if (!stream) {
        return "cannot read config file " + path.string();
    }
    OptionApplier applier(options, Source::ConfigFile, path.parent_path());
    std::string line;
    int lineNumber = 0;
    while (std::getline(stream, line)) {
        ++lineNumber;
        const std::string_view text = trim(line);
        // Only whole lines starting with '#' are comments; a '#' after a value is part of that
        // value.
        if (text.empty() || text.front() == '#') {
            continue;
        }
        // Splits at the first '=', so values may contain '='. A repeated key overwrites the
        // earlier one, except token, which accumulates.
        const std::size_t equals = text.find('=');
        const std::string where = path.string() + ":" + std::to_string(lineNumber) + ": ";
        if (equals == std::string_view::npos) {
            return where + "expected key = value";
        }
        const std::string_view key = trim(text.substr(0, equals));
        // A config file cannot name another config file.
        if (key == "config" || key == "help") {
            return where + "unknown option " + std::string(key);
        }
        if (std::string error = applier.apply(key, trim(text.substr(equals + 1))); !error.empty()) {
            return where + error;
        }
    }
    // Tokens are replaced only after the whole file has been read without error.
    if (applier.sawTokens()) {
        options.tokens = applier.tokens();
    }
    return {};
}

} // namespace

// Starts with the single token fixed by the build. Any token option replaces it rather than adding
// to it.
ServiceOptions::ServiceOptions()
    : tokens{QUAYLINE_SERVICE_DEFAULT_TOKEN}
{
}

OptionsParse parseServiceOptions(const std::vector<std::string>& arguments)
{
    OptionsParse result;
    // Returns a copy of the result marked as an error. Its options may be partly filled.
    const auto failWith = [&](std::string error) {
        result.outcome = OptionsParse::Outcome::Error;
        result.error = std::move(error);
        return result;
    };

    // Split "--name=value" and "--name value" into pairs; flags take no value.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Arguments are scanned in order, so "--bogus --help" fails on --bogus, while "--help
        // --bogus" shows help and ignores the rest.
        if (argument == "--help" || argument == "-h") {
            result.outcome = OptionsParse::Outcome::Help;
            return result;
        }
        if (argument == "--version") {
            result.outcome = OptionsParse::Outcome::Version;
            return result;
        }
        // Positional arguments and single-dash options other than -h are rejected.
        if (!argument.starts_with("--")) {
            return failWith("unexpected argument " + argument);
        }
        const std::size_t equals = argument.find('=');
        // For "--port=80", equals is 6 and the name is substr(2, 4), which is "port". Without '='
        // the name is the rest of the argument.
        std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        if (!isKnownOption(name)) {
            return failWith("unknown option --" + name);
        }
        // A bare flag becomes "true" and does not consume the next argument.
        if (isFlag(name) && equals == std::string::npos) {
            pairs.emplace_back(name, "true");
            continue;
        }
        if (equals != std::string::npos) {
            pairs.emplace_back(std::move(name), argument.substr(equals + 1));
        } else if (i + 1 < arguments.size()) {
            pairs.emplace_back(std::move(name), arguments[++i]);
        } else {
            return failWith("option --" + name + " needs a value");
        }
    }

    // The config file is applied first, wherever --config appears, so later command-line values
    // override it.
    bool sawConfig = false;
    for (const auto& [name, value] : pairs) {
        if (name != "config") {
            continue;
        }
        if (sawConfig) {
            return failWith("--config may be given once");
        }
        sawConfig = true;
        // A relative config path is opened against the working directory, and its parent folder
        // resolves relative paths inside the file.
        if (std::string error = readConfigFile(value, result.options); !error.empty()) {
            return failWith(error);
        }
    }

    // No base folder here, since command-line paths are never joined to one.
    OptionApplier applier(result.options, Source::CommandLine, {});
    for (const auto& [name, value] : pairs) {
        if (name == "config") {
            continue;
        }
        if (std::string error = applier.apply(name, value); !error.empty()) {
            // Prefixes "--" to the option's message, so "port must be..." reads "--port must
            // be...".
            return failWith(error.starts_with("unknown option ") ? "unknown option --" + name : "--" + error);
        }
    }
    // Command-line tokens replace any tokens from the file rather than merging with them.
    if (applier.sawTokens()) {
        result.options.tokens = applier.tokens();
    }

    // TLS needs both paths or neither.
    if (result.options.certificatePath.empty() != result.options.privateKeyPath.empty()) {
        return failWith("TLS needs both --cert and --key");
    }
    // Download links are built from the configuration, and a wildcard address names no host a client
    // could reach.
    const bool wildcardHost =
        result.options.host == "0.0.0.0" || result.options.host == "::" || result.options.host == "[::]";
    // The check applies only when releases are published and no public base URL was set. The host
    // is compared with these exact spellings only.
    if (wildcardHost && !result.options.releasesFolder.empty() && result.options.publicBaseUrl.empty()) {
        return failWith("serving releases on every address (--host " + result.options.host +
                        ") needs --public-base-url for the download links");
    }
    return result;
}

std::string serviceUsage()
{
    return R"(Usage: quayline-service [options]

Serves the Quayline market-data API (bootstrap, symbol search, updates) with simulated quotes.

Options:
  --host ADDRESS           address to listen on (default 127.0.0.1)
  --port PORT              port to listen on; 0 picks a free port (default 8787)
  --db PATH                SQLite database of installs and selections
                           (default $XDG_DATA_HOME/quayline-service/quayline-service.sqlite3)
  --releases FOLDER        folder with <platform>.json release manifests and the files they name
                           (default: no releases published)
  --token TOKEN            accepted API token; repeat for several (default: the desktop
                           client's built-in token). Prefer a config file: the command line
                           is visible to other users.
  --refresh-seconds N      refresh interval told to clients (default 300)
  --rate-limit N/SECONDS   bootstrap requests allowed per install and window, or "off"
                           (default 120/60)
  --seed N                 seed of the simulated prices (default 1)
  --unavailable ID,ID      instruments answered without a price
  --cert PATH --key PATH   serve HTTPS with this PEM certificate chain and private key
  --public-base-url URL    origin used in download links (default: the listening address and
                           port; required with --releases when listening on 0.0.0.0 or ::)
  --threads N              threads serving the connections (default 4)
  --max-connections N      open connections at most (default 1000)
  --max-connections-per-address N
                           open connections from one client address at most (default 64)
  --request-timeout SECONDS
                           a connection must deliver each whole request within this time of
                           opening or of its previous answer (default 10)
  --install-limit N/SECONDS
                           new installs registered per client address and window, or "off"
                           (default 20/3600)
  --install-expiry-days N  remove installs unseen for N days; 0 keeps them (default 365)
  --access-log             log one line per request to standard error
  --config FILE            read options from FILE: "key = value" lines with the option names
                           above (without the dashes), "#" starts a comment; command-line
                           options override the file
  -h, --help               show this help
  --version                show the version

On start the service prints "quayline-service listening on <origin>" and serves until SIGINT or SIGTERM.
)";
}

// Reads the environment through the given function so callers can supply their own. A variable is
// used only when it holds an absolute path. XDG_DATA_HOME="/d" gives
// /d/quayline-service/quayline-service.sqlite3, and HOME="/h" gives
// /h/.local/share/quayline-service/quayline-service.sqlite3. Otherwise the bare file name is used,
// relative to the working directory.
std::filesystem::path defaultDatabasePath(const std::function<const char*(const char*)>& environment)
{
    const std::filesystem::path fileName =
        std::filesystem::path("quayline-service") / "quayline-service.sqlite3";
    if (const char* dataHome = environment("XDG_DATA_HOME"); dataHome && *dataHome == '/') {
        return std::filesystem::path(dataHome) / fileName;
    }
    if (const char* home = environment("HOME"); home && *home == '/') {
        return std::filesystem::path(home) / ".local" / "share" / fileName;
    }
    return "quayline-service.sqlite3";
}

} // namespace quayline::service
