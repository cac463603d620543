#pragma once

#include <QString>
#include <QUrl>

// The answer of the update endpoint: the newest build offered for this platform.
struct UpdateResponse {
    QString latestVersion;
    qint64 latestBuild = 0;
    QUrl downloadUrl;
    QUrl checksumUrl;

    friend bool operator==(const UpdateResponse&, const UpdateResponse&) = default;
};
