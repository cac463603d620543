#pragma once

#include "http/HttpMessage.h"

#include <optional>
#include <string>
#include <vector>

namespace quayline::server {

// The bearer-token check of the endpoints that need one: nothing when the request carries one of the
// accepted tokens, else the answer that refuses it (400 for a malformed Authorization header, 403 for
// a missing or unknown token).
std::optional<HttpResponse> refuseUnauthorised(const HttpRequest& request,
                                               const std::vector<std::string>& acceptedTokens);

} // namespace quayline::server
