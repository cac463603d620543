#pragma once

#include "api/Configuration.h"
#include "http/HttpMessage.h"

namespace quayline::server {

// GET /api/v1/app/symbol-search?q=: up to 20 catalogue entries, ranked (Catalogue::search). The text is
// trimmed and must be 2 to 64 characters long.
HttpResponse answerSearch(const HttpRequest& request, const Configuration& config);

} // namespace quayline::server
