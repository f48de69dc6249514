#pragma once

#include "TdsResults.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace morvik::test::tds {

// One row of the test server's tbl_user.
struct UserRow {
    qint32 id = 0;
    QString name;
    QString password;
};

// A statement with bound values, as FreeTDS sends SQLPrepare plus SQLExecute: a remote call of
// sp_prepexec (handle, parameter list, text, values...) or sp_executesql (text, parameter
// list, values...) and, to run a prepared one again, sp_execute (handle, values...).
struct BoundStatement {
    Call call = Call::ExecuteSql;
    qint32 handle = 0;  // what sp_execute runs
    QString text;       // empty for sp_execute
    QStringList values; // texts and numbers as text; a NULL is a null QString
};

// Reads a remote procedure call payload; nothing when it is none of the three calls above or
// holds a type this reader does not know.
std::optional<BoundStatement> parseBoundStatement(const QByteArray& payload);

// The answer to a lookup of tbl_user by user name and password (the first two values): the
// columns user_id, user_name and user_password, then the matching rows of `users`, as SQL
// Server answers the call; `handle` is what an sp_prepexec gets back.
QByteArray userLookupAnswer(const BoundStatement& statement, const QList<UserRow>& users,
                            qint32 handle = 0);

} // namespace morvik::test::tds
