#pragma once

#include <QString>
#include <QUrl>

// `base` with `path` appended after whatever path it already has. The service client and the update
// check both build their request URLs this way.
QUrl appendingPath(const QUrl& base, const QString& path);
