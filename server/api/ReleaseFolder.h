#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quayline::server {

// The newest build published for one platform, as described by <folder>/<platform>.json:
// {"latestVersion": "1.2.0", "latestBuild": 42, "archive": "<file>", "digest": "<file>"} and an
// optional positive "archiveSize" in bytes.
struct ReleaseManifest {
    std::string latestVersion;
    std::int64_t latestBuild = 0;
    std::string archive;                     // file name of the archive in the folder
    std::string digest;                      // file name of the archive's SHA-256 digest in the folder
    std::optional<std::int64_t> archiveSize; // "archiveSize", when the release states it
};

// The folder of published builds. Manifests are read on every lookup, so a new release can be dropped
// in while the service runs. Only regular files with plain names directly inside the folder and a single
// link are ever opened; symbolic links are not followed, hard-linked files are refused.
class ReleaseFolder {
public:
    enum class Status { Found, NotPublished, Invalid };
    struct Lookup {
        Status status = Status::NotPublished;
        ReleaseManifest manifest;
        std::string problem; // why an Invalid manifest was refused, for the service log
    };

    // An empty path means no releases are published.
    explicit ReleaseFolder(std::filesystem::path folder);

    static bool isKnownPlatform(std::string_view platform);

    // A name made of letters, digits, '.', '_', '+' and '-', not starting with '.', at most 128 bytes:
    // no separators, no "..", nothing a path could be built from.
    static bool isPlainFileName(std::string_view name);

    Lookup manifest(std::string_view platform) const;

    // A published file opened for reading, when name is plain and names a regular file directly in the
    // folder. A symbolic link is never followed and a file with more than one link (a hard link) is refused,
    // so nothing outside the folder can be reached through either.
    struct OpenFile {
        int fd = -1; // owned by the caller
        std::uint64_t size = 0;
    };
    std::optional<OpenFile> open(std::string_view name) const;

private:
    std::filesystem::path m_folder;
};

} // namespace quayline::server
