#include "TdsResults.h"

#include "TdsMessages.h"

#include <bit>

namespace morvik::test::tds {
namespace {

// SQL_Latin1_General_CP1_CI_AS
const QByteArray collation("\x09\x04\xD0\x00\x34", 5);
constexpr quint16 nullLength = 0xFFFF;
constexpr qsizetype textBytes = 100; // NVARCHAR(50)

void append16(QByteArray& out, quint16 value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8));
}

void append32(QByteArray& out, quint32 value)
{
    append16(out, static_cast<quint16>(value & 0xFFFF));
    append16(out, static_cast<quint16>(value >> 16));
}

void appendShortText(QByteArray& out, const QString& text)
{
    out.append(static_cast<char>(text.size()));
    out.append(ucs2(text));
}

void appendDone(QByteArray& out, quint8 token, quint16 status, quint16 command, quint64 rows)
{
    out.append(static_cast<char>(token));
    append16(out, status);
    append16(out, command);
    append32(out, static_cast<quint32>(rows));
    append32(out, static_cast<quint32>(rows >> 32));
}

void appendColumns(QByteArray& out, const QList<ResultColumn>& columns)
{
    out.append('\x81'); // COLMETADATA
    append16(out, static_cast<quint16>(columns.size()));
    for (const ResultColumn& column : columns) {
        append32(out, 0);      // user type
        append16(out, 0x0001); // nullable
        switch (column.type) {
        case ResultColumn::Type::Integer:
        case ResultColumn::Type::BigInteger:
            out.append('\x26'); // INTN(4), INTN(8)
            out.append(column.type == ResultColumn::Type::Integer ? '\x04' : '\x08');
            break;
        case ResultColumn::Type::Float:
            out.append('\x6D'); // FLTN(8)
            out.append('\x08');
            break;
        case ResultColumn::Type::Text:
        case ResultColumn::Type::LongText:
            out.append('\xE7'); // NVARCHAR(50), NVARCHAR(MAX)
            append16(out, column.type == ResultColumn::Type::Text ? textBytes : nullLength);
            out.append(collation);
            break;
        case ResultColumn::Type::Bytes:
            out.append('\xA5'); // VARBINARY(MAX)
            append16(out, nullLength);
            break;
        }
        appendShortText(out, column.name);
    }
}

// A value in parts after its whole length (for the MAX types): one chunk and an empty one.
void appendPartly(QByteArray& out, const QByteArray* value)
{
    if (!value) {
        append32(out, 0xFFFFFFFF); // NULL
        append32(out, 0xFFFFFFFF);
        return;
    }
    const auto bytes = static_cast<quint32>(value->size());
    append32(out, bytes);
    append32(out, 0);
    if (bytes > 0) {
        append32(out, bytes);
        out.append(*value);
    }
    append32(out, 0);
}

void appendValue(QByteArray& out, ResultColumn::Type type, const QString& value)
{
    const bool null = value.isNull();
    switch (type) {
    case ResultColumn::Type::Integer:
        out.append(null ? '\0' : '\x04');
        if (!null)
            append32(out, static_cast<quint32>(value.toInt()));
        return;
    case ResultColumn::Type::BigInteger:
    case ResultColumn::Type::Float: {
        out.append(null ? '\0' : '\x08');
        if (null)
            return;
        quint64 bits = static_cast<quint64>(value.toLongLong());
        if (type == ResultColumn::Type::Float)
            bits = std::bit_cast<quint64>(value.toDouble());
        append32(out, static_cast<quint32>(bits));
        append32(out, static_cast<quint32>(bits >> 32));
        return;
    }
    case ResultColumn::Type::Text:
        if (null) {
            append16(out, nullLength);
        } else {
            const QByteArray text = ucs2(value.left(textBytes / 2));
            append16(out, static_cast<quint16>(text.size()));
            out.append(text);
        }
        return;
    case ResultColumn::Type::LongText: {
        const QByteArray text = ucs2(value);
        appendPartly(out, null ? nullptr : &text);
        return;
    }
    case ResultColumn::Type::Bytes: {
        const QByteArray bytes = QByteArray::fromHex(value.toLatin1());
        appendPartly(out, null ? nullptr : &bytes);
        return;
    }
    }
}

void appendRow(QByteArray& out, const QList<ResultColumn>& columns, const QStringList& values)
{
    out.append('\xD1'); // ROW
    for (qsizetype c = 0; c < columns.size(); ++c)
        appendValue(out, columns[c].type, values.value(c));
}

// RETURNSTATUS 0, for sp_prepexec the handle as its output value, and DONEPROC.
void appendProcedureEnd(QByteArray& out, Call call, qint32 handle)
{
    out.append('\x79');
    append32(out, 0);
    if (call == Call::PrepareExec) {
        out.append('\xAC'); // RETURNVALUE
        append16(out, 0);
        appendShortText(out, QStringLiteral("@handle"));
        out.append('\x01'); // output parameter
        append32(out, 0);
        append16(out, 0x0001);
        out.append('\x26');
        out.append('\x04');
        out.append('\x04');
        append32(out, static_cast<quint32>(handle));
    }
    appendDone(out, 0xFE, 0x0000, 0x00E0, 0); // DONEPROC
}

} // namespace

QByteArray resultAnswer(const Result& result, Call call, qint32 handle)
{
    QByteArray out;
    appendColumns(out, result.columns);
    for (const QStringList& row : result.rows)
        appendRow(out, result.columns, row);
    constexpr quint16 doneCount = 0x0010;
    constexpr quint16 doneError = 0x0002;
    constexpr quint16 selectCommand = 0xC1;
    const auto rows = static_cast<quint64>(result.rows.size());
    quint16 status = doneCount;
    if (result.errorNumber != 0) {
        constexpr quint8 statementError = 16;
        out.append(errorToken(result.errorNumber, result.errorMessage, statementError));
        status = doneError;
    }
    if (call == Call::Batch) {
        appendDone(out, 0xFD, status, selectCommand, rows); // DONE
        return out;
    }
    // More follows in the same answer: the procedure's status and its end.
    constexpr quint16 doneMore = 0x0001;
    appendDone(out, 0xFF, doneMore | status, selectCommand, rows); // DONEINPROC
    appendProcedureEnd(out, call, handle);
    return out;
}

QByteArray procedureDoneAnswer(Call call, qint32 handle)
{
    QByteArray out;
    appendProcedureEnd(out, call, handle);
    return out;
}

} // namespace morvik::test::tds
