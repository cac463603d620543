/*
 * Serves release manifests and files from one folder. Manifests are looked up by platform name and
 * read as platform.json. Every path is built from a known platform or from a name that passes
 * isPlainFileName, and is opened only when it is a regular file with a single link, not a symbolic
 * link. A manifest must be a small JSON object with a version, a build number, archive and digest
 * file names, and optionally a positive archiveSize. Any other manifest yields Invalid with a
 * reason.
 */
#include "api/ReleaseFolder.h"

#include "base/Json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace quayline::server {

namespace {

constexpr std::size_t kMaxManifestBytes = 64 * 1024;
constexpr std::size_t kMaxFileNameBytes = 128;
constexpr std::size_t kMaxVersionBytes = 64;

// Opens path for reading when it is a regular file itself, not a link to one.
std::optional<ReleaseFolder::OpenFile> openRegularFile(const std::filesystem::path& path)
{
    // O_NOFOLLOW refuses a symbolic link as the final component, and O_NONBLOCK keeps open from
    // waiting on a FIFO placed in the folder. The returned descriptor belongs to the caller, who
    // must close it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    // One link only: a hard link made inside the folder is the file of some other place, which may be
    // anything the account that made it could read.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
        ::close(fd);
        return std::nullopt;
    }
    return ReleaseFolder::OpenFile{fd, static_cast<std::uint64_t>(status.st_size)};
}

ReleaseFolder::Lookup invalid(std::string problem)
{
    ReleaseFolder::Lookup lookup;
    lookup.status = ReleaseFolder::Status::Invalid;
    lookup.problem = std::move(problem);
    return lookup;
}

} // namespace

ReleaseFolder::ReleaseFolder(std::filesystem::path folder)
    : m_folder(std::move(folder))
{
}

bool ReleaseFolder::isKnownPlatform(std::string_view platform)
{
    // Manifest paths are built from the platform string, so only these three names can ever reach
    // the filesystem.
    static constexpr std::array<std::string_view, 3> platforms = {"linux", "macos", "windows"};
    for (const std::string_view known : platforms) {
        if (platform == known) {
            return true;
        }
    }
    return false;
}

bool ReleaseFolder::isPlainFileName(std::string_view name)
{
    // A leading dot rules out hidden files and "." or "..". With only the characters below
    // allowed, no "/" can appear either: "app-1.2.tar.gz" passes, while "a/b" and ".env" fail.
    if (name.empty() || name.size() > kMaxFileNameBytes || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '_' || c == '+' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    // Also rejects ".." inside a name, such as "a..b".
    return name.find("..") == std::string_view::npos;
}

ReleaseFolder::Lookup ReleaseFolder::manifest(std::string_view platform) const
{
    if (m_folder.empty() || !isKnownPlatform(platform)) {
        // An unset folder or unknown platform answers the same as a missing manifest.
        return {};
    }
    const std::filesystem::path path = m_folder / (std::string(platform) + ".json");
    const std::optional<OpenFile> file = openRegularFile(path);
    if (!file) {
        return {};
    }
    // The size is checked before any buffer is allocated, so an oversized file is never read.
    if (file->size > kMaxManifestBytes) {
        ::close(file->fd);
        return invalid(path.string() + " is too large");
    }
    std::string text(static_cast<std::size_t>(file->size), '\0');
    std::size_t got = 0;
    // Reads loop over short reads and stop at end of file or on error; the resize keeps only the
    // bytes actually read, in case the file shrank.
    while (got < text.size()) {
        const ssize_t n = ::read(file->fd, text.data() + got, text.size() - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(file->fd);
    text.resize(got);

    std::string parseError;
    const std::optional<Json> document = JsonText::parse(text, &parseError);
    if (!document || !document->is_object()) {
        return invalid(path.string() + " is not a JSON object" +
                       (parseError.empty() ? "" : ": " + parseError));
    }
    // A member, or null when it is absent or not a string.
    const auto string = [&](const char* name) -> const std::string* {
        const auto it = document->find(name);
        return it != document->end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    const auto integer = [&](const char* name) -> std::optional<std::int64_t> {
        const auto it = document->find(name);
        // exactInteger decides which JSON numbers count as integers; anything else is treated as
        // absent.
        return it != document->end() ? JsonText::exactInteger(*it) : std::nullopt;
    };
    const std::string* version = string("latestVersion");
    const std::optional<std::int64_t> build = integer("latestBuild");
    const std::string* archive = string("archive");
    const std::string* digest = string("digest");
    if (!version || version->empty() || version->size() > kMaxVersionBytes) {
        return invalid(path.string() + ": latestVersion must be a short non-empty string");
    }
    if (!build) {
        return invalid(path.string() + ": latestBuild must be an integer");
    }
    if (!archive || !isPlainFileName(*archive)) {
        return invalid(path.string() + ": archive must be a plain file name");
    }
    if (!digest || !isPlainFileName(*digest)) {
        return invalid(path.string() + ": digest must be a plain file name");
    }

    const std::optional<std::int64_t> archiveSize = integer("archiveSize");
    // archiveSize may be left out, but once present it must be a positive integer: 0, -5 or a
    // string are all refused.
    if (document->contains("archiveSize") && (!archiveSize || *archiveSize <= 0)) {
        return invalid(path.string() + ": archiveSize must be a positive integer");
    }

    Lookup lookup;
    lookup.status = Status::Found;
    // archiveSize stays empty when the manifest omits it.
    lookup.manifest = {*version, *build, *archive, *digest, archiveSize};
    return lookup;
}

std::optional<ReleaseFolder::OpenFile> ReleaseFolder::open(std::string_view name) const
{
    // The same name rules as manifest entries apply, so a request cannot reach outside the folder
    // or open a hidden file.
    if (m_folder.empty() || !isPlainFileName(name)) {
        return std::nullopt;
    }
    return openRegularFile(m_folder / std::string(name));
}

} // namespace quayline::server
