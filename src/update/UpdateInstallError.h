#pragma once

#include "net/AppError.h"

#include <QString>
#include <exception>

namespace quayline {

// Why an update could not be installed. The description is fixed per kind; the user only ever sees
// the status line, and the description (or logDescription) goes to the log.
class UpdateInstallError final : public AppError {
public:
    enum class Kind {
        // A system tool exited with a non-zero status.
        CommandFailed,
        ChecksumMismatch,
        IdentityMismatch,
        MissingAppInArchive,
        MissingChecksum,
        // The archive listing holds an entry that must not be unpacked.
        UnsafeArchive,
        // The unpacked bundle differs from its signed manifest.
        BundleModified,
        // The signed build number is not the build that was offered.
        BuildMismatch,
        // A download is larger than it may be.
        DownloadTooLarge,
    };

    explicit UpdateInstallError(Kind kind, QString detail = QString());
    static UpdateInstallError commandFailed(QString commandLine, int status, QString output);

    Kind kind() const { return m_kind; }
    // CommandFailed: the tool's path and arguments joined by single spaces, its status and the
    // captured output (standard output, then standard error).
    const QString& commandLine() const { return m_commandLine; }
    int status() const { return m_status; }
    const QString& output() const { return m_output; }
    // What was found wrong, for the kinds that know it (unsafe entry, changed file).
    const QString& detail() const { return m_detail; }

    static QString descriptionOf(Kind kind);
    // The text written to the log for a failed install: for a failed command its command line, status
    // and trimmed output; for another install error its description and detail; for any other
    // error its description. Never longer than maximumLogCharacters: what an archive holds must not
    // flood the log.
    static constexpr qsizetype maximumLogCharacters = 2000;
    static QString logDescription(std::exception_ptr error);

private:
    Kind m_kind;
    QString m_commandLine;
    int m_status = 0;
    QString m_output;
    QString m_detail;
};

} // namespace quayline
