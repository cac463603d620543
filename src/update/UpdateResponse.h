#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The answer of the update endpoint: the newest build offered for this platform.
struct UpdateResponse {
    QString latestVersion;
    qint64 latestBuild = 0;
    QUrl downloadUrl;
    QUrl checksumUrl;

    // Reads the endpoint's body. All four keys are required with their exact JSON types; the build is
    // a 64-bit integer kept exact, and both locations must be absolute http or https URLs. Throws
    // DecodingError.
    static UpdateResponse decode(const QByteArray& body);

    friend bool operator==(const UpdateResponse&, const UpdateResponse&) = default;
};
