#include "DatabaseError.h"

#include <QSqlError>

namespace morvik {

DatabaseError::DatabaseError(const QString& message, const QString& nativeCode,
                             const QString& sqlState)
    : std::runtime_error(message.toStdString())
    , m_message(message)
    , m_nativeCode(nativeCode)
    , m_sqlState(sqlState)
{
}

DatabaseError DatabaseError::fromSqlError(const QSqlError& error, const QString& sqlState)
{
    QString message = error.databaseText().trimmed();
    if (message.isEmpty())
        message = error.driverText().trimmed();
    if (message.isEmpty())
        message = error.text().trimmed();
    return DatabaseError(message, error.nativeErrorCode(), sqlState);
}

} // namespace morvik
