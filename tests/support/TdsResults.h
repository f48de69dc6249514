#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace morvik::test::tds {

// One column of a result, nullable: a whole number (INT, BIGINT), a number (FLOAT), a text
// (NVARCHAR(50)), a text of any length (NVARCHAR(MAX)) or bytes (VARBINARY(MAX)).
struct ResultColumn {
    enum class Type { Integer, BigInteger, Float, Text, LongText, Bytes };
    QString name;
    Type type = Type::Text;
};

// A result set as the test server sends it: its columns and its rows, each value as text (a
// number as QString::number writes it, bytes in hexadecimal), a null QString for NULL.
struct Result {
    QList<ResultColumn> columns;
    QList<QStringList> rows;
};

// How the statement that gives the result reached the server.
enum class Call {
    Batch,       // an SQL batch
    ExecuteSql,  // sp_executesql
    PrepareExec, // sp_prepexec, which expects its handle back
    Execute,     // sp_execute of what sp_prepexec prepared
};

// The token stream of `result` as SQL Server answers `call`: COLMETADATA, a ROW per row, and
// DONE with the row count; from a procedure also its return status, `handle` for
// sp_prepexec and DONEPROC.
QByteArray resultAnswer(const Result& result, Call call, qint32 handle = 0);
// The answer to a procedure call `call` that gives no result: its return status, `handle` for
// sp_prepexec, and DONEPROC.
QByteArray procedureDoneAnswer(Call call = Call::ExecuteSql, qint32 handle = 0);

} // namespace morvik::test::tds
