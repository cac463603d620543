#pragma once

// What the desktop client and quayline-service say to each other: request paths, header names, query
// keys and the JSON keys of the answers. Both sides take every name from here, so a name changed on one
// side is changed on the other; the golden answers in tests/fixtures/protocol hold both to the same
// bytes. Plain C++, no Qt: the service does not link it.

#include <string_view>

namespace quayline::protocol {

namespace path {
inline constexpr std::string_view kBootstrap = "/api/v1/app/bootstrap";
inline constexpr std::string_view kSymbolSearch = "/api/v1/app/symbol-search";
inline constexpr std::string_view kUpdate = "/api/v1/app/update";
// Followed by a plain file name of the releases folder.
inline constexpr std::string_view kReleasesPrefix = "/api/v1/app/releases/";
inline constexpr std::string_view kHealth = "/healthz";
inline constexpr std::string_view kMetrics = "/metrics";
} // namespace path

namespace header {
inline constexpr std::string_view kAuthorization = "Authorization";
// "Bearer " followed by the token.
inline constexpr std::string_view kBearerPrefix = "Bearer ";
inline constexpr std::string_view kInstallID = "X-Peltra-Install-Id";
inline constexpr std::string_view kSelectedInstruments = "X-Peltra-Selected-Instruments";
inline constexpr std::string_view kAppVersion = "X-Peltra-App-Version";
inline constexpr std::string_view kAppBuild = "X-Peltra-App-Build";
inline constexpr std::string_view kRetryAfter = "Retry-After";
// Instrument ids in the selection header are separated by this.
inline constexpr char kSelectionSeparator = ',';
} // namespace header

namespace query {
inline constexpr std::string_view kSearchText = "q";
inline constexpr std::string_view kPlatform = "platform";
inline constexpr std::string_view kVersion = "version";
inline constexpr std::string_view kBuild = "build";
} // namespace query

namespace key {
// The bootstrap answer.
inline constexpr std::string_view kRefreshSeconds = "nextClientRefreshSeconds";
inline constexpr std::string_view kInstallID = "installId";
inline constexpr std::string_view kSelectedInstrumentIDs = "selectedInstrumentIds";
inline constexpr std::string_view kInstruments = "instruments";
inline constexpr std::string_view kQuotes = "quotes";
// The search answer.
inline constexpr std::string_view kResults = "results";
// A catalogue entry (in instruments, results, and each quote).
inline constexpr std::string_view kID = "id";
inline constexpr std::string_view kSymbol = "symbol";
inline constexpr std::string_view kName = "name";
inline constexpr std::string_view kIcon = "icon";
inline constexpr std::string_view kUnit = "unit";
inline constexpr std::string_view kCategory = "category";
inline constexpr std::string_view kDescription = "description";
inline constexpr std::string_view kProvider = "provider";
inline constexpr std::string_view kEnabledByDefault = "enabledByDefault";
// Optional: how many fraction digits the instrument's prices are written with (0 to 8).
inline constexpr std::string_view kDecimals = "decimals";
// A quote's own members, after its catalogue entry's.
inline constexpr std::string_view kPrice = "price";
inline constexpr std::string_view kPreviousClose = "previousClose";
inline constexpr std::string_view kFetchedAt = "fetchedAt";
inline constexpr std::string_view kSourceName = "sourceName";
inline constexpr std::string_view kSourceNote = "sourceNote";
// The update answer.
inline constexpr std::string_view kLatestVersion = "latestVersion";
inline constexpr std::string_view kLatestBuild = "latestBuild";
inline constexpr std::string_view kDownloadUrl = "downloadUrl";
inline constexpr std::string_view kChecksumUrl = "checksumUrl";
inline constexpr std::string_view kArchiveSize = "archiveSize";
// Error answers.
inline constexpr std::string_view kMessage = "message";
inline constexpr std::string_view kRetryAfterSeconds = "retryAfterSeconds";
} // namespace key

} // namespace quayline::protocol
