#pragma once

#include <QString>

class QSqlDatabase;
class QSqlQuery;

namespace morvik {

// The SQLSTATE of the first diagnostic record on the query's ODBC statement, or an empty
// text. Qt SQL reports the driver's message and native code but not this five-character state.
QString sqlStateOf(const QSqlQuery& query);

// Whether an SQLSTATE is of class 08, connection exception (08S01: communication link
// failure): the connection it came from is of no further use.
bool isConnectionException(const QString& sqlState);

// Whether the ODBC driver reports the open connection as lost (SQL_ATTR_CONNECTION_DEAD). The
// driver answers from what it has noticed, when a call over the connection failed, without
// asking the server. False for a closed connection and for a driver that cannot tell.
bool driverReportsConnectionLost(const QSqlDatabase& database);

} // namespace morvik
