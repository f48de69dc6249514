#pragma once

#include <QString>

class QSqlQuery;

namespace morvik {

// The SQLSTATE of the first diagnostic record on the query's ODBC statement, or an empty
// text. Qt SQL reports the driver's message and native code but not this five-character state.
QString sqlStateOf(const QSqlQuery& query);

} // namespace morvik
