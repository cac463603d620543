#pragma once

#include <QString>
#include <QStringList>

namespace quayline {

// The long listing of an archive (`bsdtar -tv --numeric-owner`, C locale), checked before anything is
// unpacked. An archive that passes holds only folders, regular files and links that stay inside the
// top folder they belong to, with no set-user or set-group bits, within the size limits.
class ArchiveListing {
public:
    // Far above what an application bundle holds.
    static constexpr qsizetype defaultMaximumEntries = 20000;
    static constexpr qint64 defaultMaximumBytes = qint64(2) * 1024 * 1024 * 1024;

    explicit ArchiveListing(QString listing);

    // A very verbose listing (`bsdtar -tvv`) ends with the line "Archive Format: <format>,
    // Compression: <filter>". Removes that line from `listing` and gives the reason to refuse the
    // archive, or an empty text when it is a gzip-compressed POSIX tar archive, the one format
    // releases are made in.
    static QString takeFormat(QString& listing);

    // The first reason to refuse the archive, or an empty text when it may be unpacked.
    QString problem(qsizetype maximumEntries = defaultMaximumEntries,
                    qint64 maximumBytes = defaultMaximumBytes) const;

private:
    QString lineProblem(const QString& line, qint64& bytes) const;

    QString m_listing;
};

} // namespace quayline
