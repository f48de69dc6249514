#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace morvik::test::tds {

// One column of a result, nullable: a whole number (INT, BIGINT), a number (FLOAT), an exact
// number (DECIMAL(precision, scale)), a date and time (DATETIME), a text (NVARCHAR(50)), a
// text of any length (NVARCHAR(MAX)) or bytes (VARBINARY(MAX)).
struct ResultColumn {
    enum class Type { Integer, BigInteger, Float, Decimal, DateTime, Text, LongText, Bytes };
    QString name;
    Type type = Type::Text;
    quint8 precision = 38; // of a Decimal
    quint8 scale = 0;
};

// A result set as the test server sends it: its columns and its rows, each value as text (a
// number as QString::number writes it, a decimal in digits with at most `scale` after its
// ".", a date and time as "yyyy-MM-dd hh:mm:ss.zzz" with the milliseconds optional, bytes in
// hexadecimal), a null QString for NULL.
struct Result {
    Result() = default;
    Result(QList<ResultColumn> columns_, QList<QStringList> rows_, quint32 errorNumber_ = 0,
           QString errorMessage_ = {})
        : columns(std::move(columns_))
        , rows(std::move(rows_))
        , errorNumber(errorNumber_)
        , errorMessage(std::move(errorMessage_))
    {
    }

    QList<ResultColumn> columns;
    QList<QStringList> rows;
    // Not 0: the statement fails with this error (severity 16) after the rows, as one that
    // fails while it runs.
    quint32 errorNumber = 0;
    QString errorMessage;
};

// How the statement that gives the result reached the server.
enum class Call {
    Batch,       // an SQL batch
    ExecuteSql,  // sp_executesql
    PrepareExec, // sp_prepexec, which expects its handle back
    Execute,     // sp_execute of what sp_prepexec prepared
};

// The token stream of `result` as SQL Server answers `call`: COLMETADATA, a ROW per row, the
// error if there is one, and DONE with the row count or the error flag; from a procedure also its
// return status, `handle` for sp_prepexec and DONEPROC.
QByteArray resultAnswer(const Result& result, Call call, qint32 handle = 0);
// The answer to a procedure call `call` that gives no result: its return status, `handle` for
// sp_prepexec, and DONEPROC.
QByteArray procedureDoneAnswer(Call call = Call::ExecuteSql, qint32 handle = 0);

} // namespace morvik::test::tds
