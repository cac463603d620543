/*
 * Builds the errors raised while installing an update and turns any caught exception into one
 * bounded log line. The constructor takes its message from descriptionOf, so each kind has one
 * fixed text, while commandFailed also keeps the command line, exit status and output.
 * logDescription rethrows the stored exception to choose a format by its type, then shortened caps
 * the result at maximumLogCharacters.
 */
#include "update/UpdateInstallError.h"

using namespace Qt::StringLiterals;

namespace quayline {

UpdateInstallError::UpdateInstallError(Kind kind, QString detail)
    : AppError(descriptionOf(kind))
    , m_kind(kind)
    , m_detail(std::move(detail))
{
}

UpdateInstallError UpdateInstallError::commandFailed(QString commandLine, int status, QString output)
{
    // The kind-specific fields are set after construction because the constructor takes only a
    // kind and a detail; detail stays empty here.
    UpdateInstallError error(Kind::CommandFailed);
    error.m_commandLine = std::move(commandLine);
    error.m_status = status;
    error.m_output = std::move(output);
    return error;
}

QString UpdateInstallError::descriptionOf(Kind kind)
{
    switch (kind) {
    case Kind::CommandFailed:
        return u"The update verifier could not complete."_s;
    case Kind::ChecksumMismatch:
        return u"The downloaded update did not match its published checksum."_s;
    case Kind::IdentityMismatch:
        return u"The downloaded update was not signed as Quayline."_s;
    case Kind::MissingAppInArchive:
        return u"The update archive did not contain Quayline."_s;
    case Kind::MissingChecksum:
        return u"The update checksum could not be read."_s;
    case Kind::UnsafeArchive:
        return u"The update archive holds an entry that cannot be unpacked safely."_s;
    case Kind::BundleModified:
        return u"The downloaded update does not match its signed contents."_s;
    case Kind::BuildMismatch:
        return u"The downloaded update is not the build that was offered."_s;
    case Kind::DownloadTooLarge:
        return u"The downloaded update is larger than allowed."_s;
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; it
    // yields an empty description.
    return QString();
}

namespace {
QString shortened(QString text)
{
    if (text.size() <= UpdateInstallError::maximumLogCharacters)
        return text;
    // Keeping one character fewer than the limit leaves room for the ellipsis: 2500 characters
    // become 1999 plus the ellipsis, 2000 in all, or 1999 when a trailing high surrogate is
    // dropped.
    text.truncate(UpdateInstallError::maximumLogCharacters - 1);
    // Never end on half a surrogate pair.
    if (!text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
    return text + u'\u2026';
}

QString fullLogDescription(std::exception_ptr error)
{
    try {
        // Rethrowing lets the catch clauses, tried in order, pick the format from the exception's
        // dynamic type.
        std::rethrow_exception(std::move(error));
    } catch (const UpdateInstallError& installError) {
        using Kind = UpdateInstallError::Kind;
        if (installError.kind() == Kind::CommandFailed) {
            QString text = installError.commandLine() + u" exited with status "_s +
                           QString::number(installError.status());
            const QString trimmed = installError.output().trimmed();
            // Output of only white space adds no colon, so the line ends at the status.
            if (!trimmed.isEmpty())
                text += u": "_s + trimmed;
            return text;
        }
        if (installError.detail().isEmpty())
            return installError.description();
        return installError.description() + u" ("_s + installError.detail() + u')';
    } catch (const std::exception& other) {
        return errorDescription(other);
    } catch (...) {
        // For an exception of any other type, current_exception passes that same exception on to
        // errorDescription.
        return errorDescription(std::current_exception());
    }
}
} // namespace

QString UpdateInstallError::logDescription(std::exception_ptr error)
{
    return shortened(fullLogDescription(std::move(error)));
}

} // namespace quayline
