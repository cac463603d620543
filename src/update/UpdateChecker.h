#pragma once

#include "net/HttpSession.h"
#include "update/UpdateResponse.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

namespace quayline {

// Asks the update endpoint for the newest build. Holds only its own HTTP session.
class UpdateChecker {
public:
    static constexpr char updatePath[] = "/api/v1/app/update";

    explicit UpdateChecker(HttpTimeouts timeouts);

    // The request URL: `baseURL` with the update path appended and exactly the query items platform,
    // version and build, in that order. Throws TransportError::badURL() when no URL can be formed.
    static QUrl updateURL(const QUrl& baseURL, const QString& platform, const QString& currentVersion,
                          qint64 currentBuild);

    // One plain GET of the update endpoint, without the application's own headers. Gives nothing
    // when the service answers that no build is published for this platform (see
    // isNothingPublishedAnswer()), so there is no newer one. Throws TransportError (below HTTP;
    // badServerResponse for any other 404 and another status outside 200...299) or DecodingError (a
    // body that is not an UpdateResponse).
    QCoro::Task<std::optional<UpdateResponse>> fetchUpdate(QUrl baseURL, QString currentVersion,
                                                           qint64 currentBuild);

    // Whether the body of a 404 is the service's own answer that nothing is published for
    // `platform`: a JSON object whose "message" is one of its two texts for that. A 404 from a wrong
    // address, a proxy or another server says nothing about releases.
    static bool isNothingPublishedAnswer(const QByteArray& body, const QString& platform);

private:
    HttpSession m_session;
};

} // namespace quayline
