#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace quayline {

// Base of every error this application throws. `description()` is the text a user may see.
class AppError : public std::exception {
public:
    explicit AppError(QString description);
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

// An error of the market-data service client whose message is shown verbatim.
class MarketDataError final : public AppError {
public:
    using AppError::AppError;
};

// A failure below HTTP: no connection, a timeout, a cancelled exchange, an answer too large to read,
// a request that could not be sent as built.
class TransportError final : public AppError {
public:
    enum class Kind { Connection, TimedOut, BadURL, BadServerResponse, TooLarge, InvalidRequest };
    TransportError(Kind kind, QString description);
    Kind kind() const { return m_kind; }

    static TransportError timedOut();
    static TransportError badURL();
    static TransportError badServerResponse();
    // The body passed `limit` bytes.
    static TransportError tooLarge(qint64 limit);
    // The value of header `name` holds a control character.
    static TransportError invalidHeader(const QString& name);

private:
    Kind m_kind;
};

// A body that does not match the record it is read as. `detail` says where, for logs and tests.
class DecodingError final : public AppError {
public:
    enum class Kind { Corrupted, MissingKey, TypeMismatch, InvalidValue };
    DecodingError(Kind kind, QString detail);
    Kind kind() const { return m_kind; }
    const QString& detail() const { return m_detail; }

private:
    Kind m_kind;
    QString m_detail;
};

// The user-facing text of any exception: the description of an AppError, else its what().
QString errorDescription(const std::exception& error);
QString errorDescription(std::exception_ptr error);

} // namespace quayline
