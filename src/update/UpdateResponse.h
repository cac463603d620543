#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace quayline {

// The answer of the update endpoint: the newest build offered for this platform.
struct UpdateResponse {
    QString latestVersion;
    qint64 latestBuild = 0;
    QUrl downloadUrl;
    QUrl checksumUrl;
    // Size of the archive in bytes, when the service states it ("archiveSize", optional).
    std::optional<qint64> archiveSize;

    // Reads the endpoint's body. All four keys are required with their exact JSON types; the build is
    // a 64-bit integer kept exact, and both locations must be absolute http or https URLs. An
    // "archiveSize", when present, must be a positive integer. Throws DecodingError.
    static UpdateResponse decode(const QByteArray& body);

    friend bool operator==(const UpdateResponse&, const UpdateResponse&) = default;
};

} // namespace quayline
