/*
 * Asks the ODBC driver directly, through the raw handles that Qt exposes, for the SQLSTATE of a
 * statement and for the health of a connection. Each query checks the handle's type and value
 * before using it, and falls back to an empty text or false.
 */
#include "OdbcDiagnostics.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>

#include <sql.h>
#include <sqlext.h>

#include <array>

namespace morvik {

QString sqlStateOf(const QSqlQuery& query)
{
    // QODBC hands out its statement handle as a void* in a QVariant.
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    // A driver whose handle is of another type ends here; the cast below is valid only for a
    // stored void*.
    if (handle.metaType() != QMetaType::fromType<void*>())
        return {};
    const SQLHANDLE statement = *static_cast<const SQLHANDLE*>(handle.constData());
    if (!statement)
        return {};
    std::array<SQLCHAR, SQL_SQLSTATE_SIZE + 1> state{};
    SQLINTEGER nativeCode = 0;
    SQLSMALLINT messageLength = 0;
    // Record 1 is the first one. No message buffer is passed, as only the state is wanted; a
    // statement without records gives SQL_NO_DATA and so an empty text.
    const SQLRETURN result = SQLGetDiagRecA(SQL_HANDLE_STMT, statement, 1, state.data(),
                                            &nativeCode, nullptr, 0, &messageLength);
    if (!SQL_SUCCEEDED(result))
        return {};
    return QString::fromLatin1(reinterpret_cast<const char*>(state.data()));
}

bool isConnectionException(const QString& sqlState)
{
    // "08S01" and "08001" match; "HY000" and an empty state do not.
    return sqlState.startsWith(u"08");
}

bool driverReportsConnectionLost(const QSqlDatabase& database)
{
    const QSqlDriver* driver = database.driver();
    if (!driver || !driver->isOpen())
        return false;
    // QODBC hands out its connection handle as a void* in a QVariant.
    const QVariant handle = driver->handle();
    if (handle.metaType() != QMetaType::fromType<void*>())
        return false;
    const SQLHANDLE connection = *static_cast<const SQLHANDLE*>(handle.constData());
    if (!connection)
        return false;
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN result =
        SQLGetConnectAttr(connection, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return SQL_SUCCEEDED(result) && dead == SQL_CD_TRUE;
}

} // namespace morvik
