#include "net/UrlPath.h"

namespace quayline {

QUrl UrlPath::appending(const QUrl& base, const QString& path)
{
    QUrl url = base;
    // Encoded, so that an escaped "/" (%2F) in the base path stays one.
    QString basePath = base.path(QUrl::FullyEncoded);
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + path, QUrl::TolerantMode);
    return url;
}

} // namespace quayline
