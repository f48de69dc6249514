/*
 * Keeps the message twice: as UTF-8 for what() and as a QString for message().
 */
#include "DatabaseError.h"

namespace morvik {

DatabaseError::DatabaseError(const QString& message, const QString& nativeCode,
                             const QString& sqlState)
    : std::runtime_error(message.toStdString())
    , m_message(message)
    , m_nativeCode(nativeCode)
    , m_sqlState(sqlState)
{
}

} // namespace morvik
