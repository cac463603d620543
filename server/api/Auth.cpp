/*
 * Checks a request's bearer token against the accepted tokens. A duplicated Authorization header,
 * or a Bearer scheme whose token cannot be read, is answered 400. A missing header or a different
 * scheme is answered 403 for carrying no token, and so is an unknown token.
 */
#include "api/Auth.h"

#include "http/RequestHeaders.h"
#include "protocol/Protocol.h"

namespace quayline::server {

std::optional<HttpResponse> refuseUnauthorised(const HttpRequest& request,
                                               const std::vector<std::string>& acceptedTokens)
{
    const std::string authorization = request.header(protocol::header::kAuthorization);
    const auto token = RequestHeaders::bearerToken(authorization);
    if (request.headerCount(protocol::header::kAuthorization) > 1 ||
        (!token && RequestHeaders::isBearerScheme(authorization))) {
        return errorResponse(400, "The Authorization header is malformed; send \"Bearer\", one space and "
                                  "the token.");
    }
    if (!token) {
        return errorResponse(403, "Access denied: the request carries no API token.");
    }
    // Every accepted token is compared, so the answer time does not tell which one nearly matched.
    bool known = false;
    for (const std::string& accepted : acceptedTokens) {
        // secretEquals is placed before "|| known" so that short-circuiting never skips a
        // comparison once a match has been found.
        known = RequestHeaders::secretEquals(*token, accepted) || known;
    }
    // An empty acceptedTokens list refuses every token here.
    if (!known) {
        return errorResponse(403, "Access denied: the API token is not recognised.");
    }
    return std::nullopt;
}

} // namespace quayline::server
