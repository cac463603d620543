#pragma once

#include <QString>
#include <QUrl>

namespace quayline {

namespace UrlPath {
// `base` with `path` appended after whatever path it already has, without doubling the "/" between
// them.
QUrl appending(const QUrl& base, const QString& path);
} // namespace UrlPath

} // namespace quayline
