/*
 * Builds the application's error types. AppError keeps the user-facing description and a UTF-8
 * copy that what() returns. TransportError's factories fix one text per kind. DecodingError takes
 * its user text from its kind alone and keeps the location detail apart. errorDescription() turns
 * any exception, or an exception_ptr, into user-facing text.
 */
#include "net/AppError.h"

#include <QLocale>

namespace quayline {

AppError::AppError(QString description)
    : m_description(std::move(description))
    , m_what(m_description.toUtf8())
{
}

TransportError::TransportError(Kind kind, QString description)
    : AppError(std::move(description))
    , m_kind(kind)
{
}

TransportError TransportError::timedOut()
{
    return TransportError(Kind::TimedOut, QStringLiteral("The request timed out."));
}

TransportError TransportError::badURL()
{
    return TransportError(Kind::BadURL, QStringLiteral("unsupported URL"));
}

TransportError TransportError::badServerResponse()
{
    return TransportError(Kind::BadServerResponse,
                          QStringLiteral("The server returned an invalid response."));
}

TransportError TransportError::tooLarge(qint64 limit)
{
    // The C locale and base-1024 units with no decimals make the text the same on every system: 4
    // * 1024 * 1024 reads as 4 MB.
    return TransportError(
        Kind::TooLarge,
        QStringLiteral("The server's response is larger than %1 and was not read.")
            .arg(QLocale::c().formattedDataSize(limit, 0, QLocale::DataSizeTraditionalFormat)));
}

TransportError TransportError::invalidHeader(const QString& name)
{
    return TransportError(
        Kind::InvalidRequest,
        QStringLiteral("The request was not sent: its %1 header holds a control character.").arg(name));
}

namespace {
// Only MissingKey has its own text. Every other kind falls through to the format text, so users
// see one of two messages, while kind() and detail() keep the difference.
QString decodingText(DecodingError::Kind kind)
{
    switch (kind) {
    case DecodingError::Kind::MissingKey:
        return QStringLiteral("The data couldn’t be read because it is missing.");
    case DecodingError::Kind::Corrupted:
    case DecodingError::Kind::TypeMismatch:
    case DecodingError::Kind::InvalidValue:
        break;
    }
    return QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
}
} // namespace

DecodingError::DecodingError(Kind kind, QString detail)
    : AppError(decodingText(kind))
    , m_kind(kind)
    , m_detail(std::move(detail))
{
}

QString errorDescription(const std::exception& error)
{
    // An AppError gives its description. Any other std::exception gives its what(), read as UTF-8.
    if (const auto* appError = dynamic_cast<const AppError*>(&error))
        return appError->description();
    return QString::fromUtf8(error.what());
}

QString errorDescription(std::exception_ptr error)
{
    try {
        // Rethrowing recovers the exception's type. Anything not derived from std::exception gets
        // the generic text.
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return errorDescription(e);
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

} // namespace quayline
