/*
 * Serves the update check and the published release files from a ReleaseFolder. The update answer
 * joins the current origin with the platform manifest's file names to make absolute links, and a
 * file request opens the named file and passes its descriptor to the response.
 */
#include "api/UpdateEndpoint.h"

#include "base/Json.h"
#include "base/Log.h"
#include "protocol/Protocol.h"

namespace quayline::server {

namespace {

namespace key = protocol::key;

// Chosen by file-name suffix only; archives and any unlisted suffix go out as
// application/octet-stream.
std::string contentTypeFor(std::string_view name)
{
    if (name.ends_with(".json")) {
        return "application/json";
    }
    if (name.ends_with(".sha256") || name.ends_with(".txt") || name.ends_with(".minisig") ||
        name.ends_with(".sig")) {
        return "text/plain";
    }
    return "application/octet-stream";
}

} // namespace

UpdateEndpoint::UpdateEndpoint(std::filesystem::path releasesFolder)
    : m_releases(std::move(releasesFolder))
{
}

HttpResponse UpdateEndpoint::answerUpdate(const HttpRequest& request, const std::string& origin) const
{
    const std::string platform = request.queryValue(protocol::query::kPlatform);
    if (platform.empty()) {
        return errorResponse(400, "The platform parameter is missing.");
    }
    // Unknown platforms are refused before the releases folder is consulted.
    if (!ReleaseFolder::isKnownPlatform(platform)) {
        return errorResponse(404, "There are no releases for this platform.");
    }
    const ReleaseFolder::Lookup lookup = m_releases.manifest(platform);
    if (lookup.status == ReleaseFolder::Status::NotPublished) {
        return errorResponse(404, "No release is published for " + platform + ".");
    }
    // The reason goes only to the log; the client gets a generic 500.
    if (lookup.status == ReleaseFolder::Status::Invalid) {
        logLine("release manifest refused: " + lookup.problem);
        return errorResponse(500, "The release information for " + platform + " is unreadable.");
    }
    // Each link joins the origin, the releases prefix and a file name from the manifest, so
    // answerReleaseFile later receives exactly those names.
    const std::string base = origin + std::string(protocol::path::kReleasesPrefix);
    const ReleaseManifest& manifest = lookup.manifest;
    std::string body;
    JsonText::Writer out(body);
    out.beginObject()
        .member(key::kLatestVersion, manifest.latestVersion)
        .member(key::kLatestBuild, manifest.latestBuild)
        .member(key::kDownloadUrl, base + manifest.archive)
        .member(key::kChecksumUrl, base + manifest.digest);
    if (manifest.archiveSize) {
        out.member(key::kArchiveSize, *manifest.archiveSize);
    }
    out.endObject();
    return jsonResponse(200, std::move(body));
}

HttpResponse UpdateEndpoint::answerReleaseFile(std::string_view name) const
{
    // Checked before the folder is touched, so a separator or ".." gives 400 rather than 404.
    if (!ReleaseFolder::isPlainFileName(name)) {
        return errorResponse(400, "Release files are addressed by plain file names.");
    }
    std::optional<ReleaseFolder::OpenFile> file = m_releases.open(name);
    if (!file) {
        return errorResponse(404, "No such release file.");
    }
    HttpResponse response;
    response.contentType = contentTypeFor(name);
    // The descriptor is handed to the response along with its size; nothing is read here.
    response.fileDescriptor = file->fd;
    response.fileSize = file->size;
    return response;
}

} // namespace quayline::server
