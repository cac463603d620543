/*
 * Builds the request URL from a validated base and sends one GET through the checker's own
 * session. The result is a decoded UpdateResponse, nothing for the service's nothing-published
 * 404, or an exception for any other answer.
 */
#include "update/UpdateChecker.h"

#include "net/AppError.h"
#include "net/UrlPath.h"
#include "platform/PlatformPaths.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace quayline {

UpdateChecker::UpdateChecker(HttpTimeouts timeouts)
    : m_session(timeouts)
{
}

QUrl UpdateChecker::updateURL(const QUrl& baseURL, const QString& platform, const QString& currentVersion,
                              qint64 currentBuild)
{
    if (!baseURL.isValid() || baseURL.isRelative() || baseURL.host().isEmpty())
        throw TransportError::badURL();
    QUrl url = UrlPath::appending(baseURL, QString::fromLatin1(updatePath));
    QUrlQuery query;
    query.addQueryItem(u"platform"_s, platform);
    // Only the version is percent-encoded here; platform and build go in as given.
    query.addQueryItem(u"version"_s, QString::fromUtf8(QUrl::toPercentEncoding(currentVersion)));
    query.addQueryItem(u"build"_s, QString::number(currentBuild));
    url.setQuery(query);
    if (!url.isValid())
        throw TransportError::badURL();
    return url;
}

// A non-JSON body, a non-object, or a message that differs by any character gives false. For
// platform linux, only the two exact texts count, the second ending "for linux.".
bool UpdateChecker::isNothingPublishedAnswer(const QByteArray& body, const QString& platform)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonValue message = document.object().value("message"_L1);
    return message.isString() && (message.toString() == u"There are no releases for this platform."_s ||
                                  message.toString() == u"No release is published for %1."_s.arg(platform));
}

QCoro::Task<std::optional<UpdateResponse>> UpdateChecker::fetchUpdate(QUrl baseURL, QString currentVersion,
                                                                      qint64 currentBuild)
{
    const QUrl url = updateURL(baseURL, PlatformPaths::platformName(), currentVersion, currentBuild);
    const HttpResponse response = co_await m_session.get(QNetworkRequest(url));
    // Any other 404 falls through to the range check and throws before the body is decoded.
    if (response.status == 404 && isNothingPublishedAnswer(response.body, PlatformPaths::platformName()))
        co_return std::nullopt;
    if (response.status < 200 || response.status > 299)
        throw TransportError::badServerResponse();
    co_return std::optional<UpdateResponse>(UpdateResponse::decode(response.body));
}

} // namespace quayline
