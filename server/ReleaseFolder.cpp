#include "ReleaseFolder.h"

#include "JsonValue.h"

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

namespace quayline::service {

namespace {

constexpr std::size_t kMaxManifestBytes = 64 * 1024;
constexpr std::size_t kMaxFileNameBytes = 128;
constexpr std::size_t kMaxVersionBytes = 64;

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
    if (m_folder.empty() || !isKnownPlatform(platform)) {
        return {};
    }
    const std::filesystem::path path = m_folder / (std::string(platform) + ".json");
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return {};
    }
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kMaxManifestBytes) {
        return invalid(path.string() + " is unreadable or too large");
    }
    std::ifstream stream(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    if (!stream.good() && !stream.eof()) {
        return invalid("cannot read " + path.string());
    }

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

std::optional<std::filesystem::path> ReleaseFolder::file(std::string_view name) const
{
    if (m_folder.empty() || !isPlainFileName(name)) {
        return std::nullopt;
    }
    std::filesystem::path path = m_folder / std::string(name);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    return path;
}

} // namespace quayline::service
