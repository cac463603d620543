#include "update/UpdateResponse.h"

#include "net/AppError.h"
#include "net/JsonReader.h"

using namespace Qt::StringLiterals;

namespace quayline {

namespace {
QUrl webURL(const JsonReader& reader, QLatin1StringView key)
{
    const QString text = reader.requiredString(key);
    const QUrl url(text, QUrl::StrictMode);
    // The archive is downloaded and its location may be opened in the browser, so only web
    // locations are taken: a file: or other local scheme from the network is refused.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http"_L1 && scheme != "https"_L1))
        throw DecodingError(DecodingError::Kind::InvalidValue,
                            u"%1.%2: not an http or https URL"_s.arg(reader.path(), key));
    return url;
}
} // namespace

UpdateResponse UpdateResponse::decode(const QByteArray& body)
{
    const QJsonObject object = JsonReader::parseObject(body);
    const JsonReader reader(object);
    UpdateResponse response;
    response.latestVersion = reader.requiredString("latestVersion"_L1);
    response.latestBuild = reader.requiredInteger("latestBuild"_L1);
    response.downloadUrl = webURL(reader, "downloadUrl"_L1);
    response.checksumUrl = webURL(reader, "checksumUrl"_L1);
    if (!object.value("archiveSize"_L1).isUndefined() && !object.value("archiveSize"_L1).isNull()) {
        response.archiveSize = reader.requiredInteger("archiveSize"_L1);
        if (*response.archiveSize <= 0)
            throw DecodingError(DecodingError::Kind::InvalidValue,
                                reader.path() + u".archiveSize: not a positive size"_s);
    }
    return response;
}

} // namespace quayline
