// The update endpoint's answer. Only DecodingError escapes; an accepted answer offers http or https
// locations with a host (checked on the body's own text as well as on the decoded URL), and writing
// it back gives the same answer.

#include "FuzzCheck.h"

#include "net/AppError.h"
#include "update/UpdateResponse.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace quayline;

using namespace Qt::StringLiterals;

namespace {

void checkWebLocation(const QUrl& url, const QString& text)
{
    FUZZ_CHECK(url.isValid(), text);
    FUZZ_CHECK(url.scheme() == "http"_L1 || url.scheme() == "https"_L1, text);
    FUZZ_CHECK(!url.host().isEmpty(), text);
    // The text itself, read without QUrl: a web scheme and a non-empty authority.
    const qsizetype separator = text.indexOf("://"_L1);
    FUZZ_CHECK(separator > 0, text);
    const QString scheme = text.left(separator).toLower();
    FUZZ_CHECK(scheme == "http"_L1 || scheme == "https"_L1, text);
    FUZZ_CHECK(separator + 3 < text.size() && text.at(separator + 3) != u'/', text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body = fuzz::bytes(data, size);
    const auto response = fuzz::decoded<DecodingError>([&] { return UpdateResponse::decode(body); });
    if (!response)
        return 0;

    const QJsonObject object = QJsonDocument::fromJson(body).object();
    checkWebLocation(response->downloadUrl, object.value("downloadUrl"_L1).toString());
    checkWebLocation(response->checksumUrl, object.value("checksumUrl"_L1).toString());

    const QJsonObject again{
        {u"latestVersion"_s, response->latestVersion},
        {u"latestBuild"_s, response->latestBuild},
        {u"downloadUrl"_s, QString::fromUtf8(response->downloadUrl.toEncoded())},
        {u"checksumUrl"_s, QString::fromUtf8(response->checksumUrl.toEncoded())},
    };
    const QByteArray text = QJsonDocument(again).toJson(QJsonDocument::Compact);
    const auto reread = fuzz::decoded<DecodingError>([&] { return UpdateResponse::decode(text); });
    FUZZ_CHECK(reread.has_value(), QString::fromUtf8(text));
    // Compared as sent: QUrl keeps a lone surrogate of the JSON text as a character the first time and as
    // its percent-encoding after the round trip, which is the same location on the wire.
    FUZZ_CHECK(reread->latestVersion == response->latestVersion &&
                   reread->latestBuild == response->latestBuild,
               QString::fromUtf8(text));
    FUZZ_CHECK(reread->downloadUrl.toEncoded() == response->downloadUrl.toEncoded() &&
                   reread->checksumUrl.toEncoded() == response->checksumUrl.toEncoded(),
               QString::fromUtf8(text));
    return 0;
}
