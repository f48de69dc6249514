/*
 * Constructs the exception hierarchy: each class passes its message up to Error, which keeps it
 * twice, as UTF-8 for what() and as a QString for message(). NoAnswerError and CancelledError
 * supply their texts themselves.
 */
#include "Errors.h"

using namespace Qt::StringLiterals;

namespace morvik {

Error::Error(const QString& message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

Failure::Failure(const QString& message)
    : Error(message)
{
}

DatabaseError::DatabaseError(const QString& message, std::optional<qint32> nativeCode,
                             const QString& sqlState)
    : Failure(message)
    , m_nativeCode(nativeCode)
    , m_sqlState(sqlState)
{
}

// A bound of 30 s reads "The server did not answer within 30 seconds."
NoAnswerError::NoAnswerError(std::chrono::seconds bound)
    : Failure(u"The server did not answer within %1 seconds."_s.arg(qint64(bound.count())))
    , m_bound(bound)
{
}

FileError::FileError(const QString& message, const QString& path)
    : Failure(message)
    , m_path(path)
{
}

KeyringError::KeyringError(const QString& message, const QString& service)
    : Failure(message)
    , m_service(service)
{
}

ValueError::ValueError(const QString& message)
    : Failure(message)
{
}

CancelledError::CancelledError()
    : Error(u"Cancelled by the operator."_s)
{
}

} // namespace morvik
