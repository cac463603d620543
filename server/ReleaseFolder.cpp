/*
 * Reads per-platform release manifests and opens release files from one configured folder. Only
 * the three known platforms and plain file names reach the file system, and every file is opened
 * without following a final symbolic link and must be a regular file. A manifest is size-capped,
 * read fully, parsed as JSON and checked field by field into a Lookup; open() hands the caller an
 * open descriptor and its size, which the caller must close.
 */
#include "ReleaseFolder.h"

#include "JsonValue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace quayline::service {

namespace {

constexpr std::size_t kMaxManifestBytes = 64 * 1024;
constexpr std::size_t kMaxFileNameBytes = 128;
constexpr std::size_t kMaxVersionBytes = 64;

// Opens path for reading when it is a regular file itself, not a link to one.
std::optional<ReleaseFolder::OpenFile> openRegularFile(const std::filesystem::path& path)
{
    // O_NOFOLLOW refuses a link as the last path component, and O_NONBLOCK keeps opening a FIFO
    // from blocking.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    // The type is checked on the opened descriptor itself, so the file cannot be swapped between
    // the check and the read.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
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
    // Allows at most 128 bytes of ASCII letters, digits and ". _ + -", with no leading dot and no
    // "..": "app-1.2.tar.gz" passes, while "../x", "a..b" and ".hidden" fail; no slash can pass,
    // so a name never leaves the folder.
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
    return name.find("..") == std::string_view::npos;
}

ReleaseFolder::Lookup ReleaseFolder::manifest(std::string_view platform) const
{
    // With no folder configured, an unknown platform, or a missing, linked or non-regular file,
    // the answer is a default-constructed Lookup rather than Invalid.
    if (m_folder.empty() || !isKnownPlatform(platform)) {
        return {};
    }
    const std::filesystem::path path = m_folder / (std::string(platform) + ".json");
    const std::optional<OpenFile> file = openRegularFile(path);
    if (!file) {
        return {};
    }
    // Manifests over 64 KiB are refused before any byte is read, and the descriptor is closed on
    // that path as well.
    if (file->size > kMaxManifestBytes) {
        ::close(file->fd);
        return invalid(path.string() + " is too large");
    }
    std::string text(static_cast<std::size_t>(file->size), '\0');
    std::size_t got = 0;
    // read() may return fewer bytes than asked, so it loops; it stops on end of file or error and
    // keeps only what arrived.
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
    const auto document = JsonValue::parse(text, &parseError);
    if (!document || !document->isObject()) {
        return invalid(path.string() + " is not a JSON object" +
                       (parseError.empty() ? "" : ": " + parseError));
    }
    const JsonValue* version = document->find("latestVersion");
    const JsonValue* build = document->find("latestBuild");
    const JsonValue* archive = document->find("archive");
    const JsonValue* digest = document->find("digest");
    if (!version || !version->isString() || version->toString().empty() ||
        version->toString().size() > kMaxVersionBytes) {
        return invalid(path.string() + ": latestVersion must be a short non-empty string");
    }
    // The build must be an exact integer; a fractional or out-of-range number has no toInteger()
    // value.
    if (!build || !build->isNumber() || !build->toInteger()) {
        return invalid(path.string() + ": latestBuild must be an integer");
    }
    if (!archive || !archive->isString() || !isPlainFileName(archive->toString())) {
        return invalid(path.string() + ": archive must be a plain file name");
    }
    if (!digest || !digest->isString() || !isPlainFileName(digest->toString())) {
        return invalid(path.string() + ": digest must be a plain file name");
    }

    const JsonValue* archiveSize = document->find("archiveSize");
    // archiveSize is optional, but when present it must be an integer of at least 1.
    if (archiveSize &&
        (!archiveSize->isNumber() || !archiveSize->toInteger() || *archiveSize->toInteger() <= 0)) {
        return invalid(path.string() + ": archiveSize must be a positive integer");
    }

    Lookup lookup;
    lookup.status = Status::Found;
    lookup.manifest = {version->toString(), *build->toInteger(), archive->toString(), digest->toString(),
                       archiveSize ? archiveSize->toInteger() : std::nullopt};
    return lookup;
}

std::optional<ReleaseFolder::OpenFile> ReleaseFolder::open(std::string_view name) const
{
    // The name is checked here too, so no caller can open a path outside the folder.
    if (m_folder.empty() || !isPlainFileName(name)) {
        return std::nullopt;
    }
    return openRegularFile(m_folder / std::string(name));
}

} // namespace quayline::service
