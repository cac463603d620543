#pragma once

#include "api/ReleaseFolder.h"
#include "http/HttpMessage.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace quayline::server {

// GET /api/v1/app/update?platform= (the newest build of a platform, with absolute download links) and
// GET /api/v1/app/releases/<file> (a file of the releases folder). Neither takes a token.
class UpdateEndpoint {
public:
    // An empty folder publishes nothing.
    explicit UpdateEndpoint(std::filesystem::path releasesFolder);

    // origin: the scheme, host and port the download links point at.
    HttpResponse answerUpdate(const HttpRequest& request, const std::string& origin) const;

    // name: what follows the releases prefix in the path.
    HttpResponse answerReleaseFile(std::string_view name) const;

private:
    ReleaseFolder m_releases;
};

} // namespace quayline::server
