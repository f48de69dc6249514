/*
 * Encodes a result set, given as texts, into the token stream that answers a batch or a procedure
 * call. resultAnswer drives it: appendColumns describes the columns, appendRow writes each row
 * through appendValue, then come the error, if any, and the closing tokens that the kind of call
 * needs. The client decodes a row purely by the column description, so the type and length chosen
 * in appendColumns and the layout written by appendValue have to change together. Nothing is kept
 * between calls; everything is appended to one byte array in stream order.
 */
#include "TdsResults.h"

#include "TdsMessages.h"

#include <QDate>
#include <QTime>

#include <array>
#include <bit>

namespace morvik::test::tds {
namespace {

// SQL_Latin1_General_CP1_CI_AS
const QByteArray collation("\x09\x04\xD0\x00\x34", 5);
// Serves two purposes: in a column description it marks a MAX type, and as the length of an
// NVARCHAR(50) value it means NULL.
constexpr quint16 nullLength = 0xFFFF;
constexpr qsizetype textBytes = 100; // NVARCHAR(50)

void appendShortText(QByteArray& out, const QString& text)
{
    out.append(static_cast<char>(text.size()));
    out.append(ucs2(text));
}

void appendDone(QByteArray& out, quint8 token, quint16 status, quint16 command, quint64 rows)
{
    out.append(static_cast<char>(token));
    appendLittle16(out, status);
    appendLittle16(out, command);
    // The low half goes first, so the two 32-bit writes together form one little-endian 64-bit
    // count.
    appendLittle32(out, static_cast<quint32>(rows));
    appendLittle32(out, static_cast<quint32>(rows >> 32));
}

// A DECIMAL's value bytes for its precision: the sign and the magnitude in 4, 8, 12 or 16
// bytes.
quint8 decimalBytes(quint8 precision)
{
    // The limits follow from what the magnitude can hold: 9 digits fit 32 bits, 19 fit 64, 28 fit
    // 96 and 38 fit 128. The extra byte in each result is the sign.
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

// A DECIMAL value: its length, the sign (1 for zero and above), then the magnitude scaled by
// 10^scale, little-endian.
void appendDecimal(QByteArray& out, const ResultColumn& column, const QString& value)
{
    // For "-12.5" with precision 9 and scale 2, the digits are "12" and the fraction "50", so the
    // magnitude is 1250 or 0x04E2, and the output is 05 00 E2 04 00 00. Beyond the sign and one
    // point, the value has to consist of the digits 0 to 9, as each character is turned into a
    // number by subtraction.
    QString digits = value.trimmed();
    const bool negative = digits.startsWith(u'-');
    if (negative || digits.startsWith(u'+'))
        digits.remove(0, 1);
    const qsizetype point = digits.indexOf(u'.');
    QString fraction = point < 0 ? QString() : digits.mid(point + 1);
    if (point >= 0)
        digits.truncate(point);
    // Pads the fraction with zeros to the column's scale, or cuts it there without rounding: with
    // scale 2, "5" becomes "50" and "239" becomes "23".
    fraction = fraction.leftJustified(column.scale, u'0', true);
    // The magnitude in 32-bit limbs, least significant first.
    std::array<quint32, 4> limbs{};
    for (const QChar digit : digits + fraction) {
        quint64 carry = static_cast<quint64>(digit.unicode() - u'0');
        // Multiplies the whole 128-bit number by ten and adds the digit, passing the overflow of
        // each limb to the next. The product is formed in 64 bits, and the carry stays at 9 or
        // below.
        for (quint32& limb : limbs) {
            const quint64 next = quint64{limb} * 10 + carry;
            limb = static_cast<quint32>(next);
            carry = next >> 32;
        }
    }
    const quint8 bytes = decimalBytes(column.precision);
    out.append(static_cast<char>(bytes));
    out.append(negative ? '\0' : '\1');
    // `bytes` counts the sign as well, so the loop writes one byte fewer; for 17 it ends with i =
    // 15, the top byte of the last limb.
    for (quint8 i = 0; i + 1 < bytes; ++i)
        out.append(static_cast<char>((limbs[i / 4] >> (8 * (i % 4))) & 0xFF));
}

// A DATETIME value: days since 1900-01-01 and three-hundredths of a second since midnight.
void appendDateTime(QByteArray& out, const QString& value)
{
    // Date and time apart: as one local QDateTime, a time the clock skips would move.
    const QDate date = QDate::fromString(value.left(10), u"yyyy-MM-dd");
    // Position 11 skips the ten characters of the date and the separator. The format with
    // milliseconds does not match a time without them, hence the second attempt.
    QTime time = QTime::fromString(value.mid(11), u"hh:mm:ss.zzz");
    if (!time.isValid())
        time = QTime::fromString(value.mid(11), u"hh:mm:ss");
    // Days before 1900 are negative, and the cast below keeps their two's complement bits:
    // 1899-12-31 is -1 and goes out as FF FF FF FF.
    const qint64 days = QDate(1900, 1, 1).daysTo(date);
    // Adding 500 rounds to the nearest tick; 1.5 seconds give 450. The product needs 64 bits,
    // since late in the day it exceeds the 32-bit range.
    const qint64 ticks = (static_cast<qint64>(time.msecsSinceStartOfDay()) * 300 + 500) / 1000;
    out.append('\x08');
    appendLittle32(out, static_cast<quint32>(days));
    appendLittle32(out, static_cast<quint32>(ticks));
}

void appendColumns(QByteArray& out, const QList<ResultColumn>& columns)
{
    out.append('\x81'); // COLMETADATA
    appendLittle16(out, static_cast<quint16>(columns.size()));
    for (const ResultColumn& column : columns) {
        appendLittle32(out, 0);      // user type
        appendLittle16(out, 0x0001); // nullable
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
        case ResultColumn::Type::Decimal:
            out.append('\x6A'); // DECIMALN
            out.append(static_cast<char>(decimalBytes(column.precision)));
            out.append(static_cast<char>(column.precision));
            out.append(static_cast<char>(column.scale));
            break;
        case ResultColumn::Type::DateTime:
            out.append('\x6F'); // DATETIMN(8)
            out.append('\x08');
            break;
        case ResultColumn::Type::Text:
        case ResultColumn::Type::LongText:
            out.append('\xE7'); // NVARCHAR(50), NVARCHAR(MAX)
            // Both text types share one type byte, and this length alone tells the client whether
            // values come with a two-byte length or in parts, as appendPartly writes them.
            appendLittle16(out, column.type == ResultColumn::Type::Text ? textBytes : nullLength);
            out.append(collation);
            break;
        case ResultColumn::Type::Bytes:
            out.append('\xA5'); // VARBINARY(MAX)
            appendLittle16(out, nullLength);
            break;
        }
        appendShortText(out, column.name);
    }
}

// A value in parts after its whole length (for the MAX types): one chunk and an empty one.
void appendPartly(QByteArray& out, const QByteArray* value)
{
    if (!value) {
        appendLittle32(out, 0xFFFFFFFF); // NULL
        appendLittle32(out, 0xFFFFFFFF);
        return;
    }
    const auto bytes = static_cast<quint32>(value->size());
    appendLittle32(out, bytes);
    appendLittle32(out, 0);
    // A chunk of size 0 ends the value, so an empty value must not write one here: the closing
    // zero would then be left over and be read as the next token. The bytes AB CD give an 8-byte
    // length of 2, a 4-byte chunk size of 2, the bytes themselves and four zero bytes.
    if (bytes > 0) {
        appendLittle32(out, bytes);
        out.append(*value);
    }
    appendLittle32(out, 0);
}

void appendValue(QByteArray& out, const ResultColumn& column, const QString& value)
{
    // Tells NULL from an empty text: a default QString is null, while an empty but non-null one is
    // sent as a value of length 0 in the text columns.
    const bool null = value.isNull();
    const ResultColumn::Type type = column.type;
    switch (type) {
    case ResultColumn::Type::Decimal:
        if (null)
            out.append('\0');
        else
            appendDecimal(out, column, value);
        return;
    case ResultColumn::Type::DateTime:
        if (null)
            out.append('\0');
        else
            appendDateTime(out, value);
        return;
    case ResultColumn::Type::Integer:
        out.append(null ? '\0' : '\x04');
        if (!null)
            appendLittle32(out, static_cast<quint32>(value.toInt()));
        return;
    case ResultColumn::Type::BigInteger:
    case ResultColumn::Type::Float: {
        out.append(null ? '\0' : '\x08');
        if (null)
            return;
        quint64 bits = static_cast<quint64>(value.toLongLong());
        // A FLOAT travels as the raw bits of the double, so these replace the whole number parsed
        // above; 1.0 is 0x3FF0000000000000, sent with its low half first.
        if (type == ResultColumn::Type::Float)
            bits = std::bit_cast<quint64>(value.toDouble());
        appendLittle32(out, static_cast<quint32>(bits));
        appendLittle32(out, static_cast<quint32>(bits >> 32));
        return;
    }
    case ResultColumn::Type::Text:
        if (null) {
            appendLittle16(out, nullLength);
        } else {
            // Cut to 50 UTF-16 units, so that the value never exceeds the 100 bytes declared for
            // the column.
            const QByteArray text = ucs2(value.left(textBytes / 2));
            appendLittle16(out, static_cast<quint16>(text.size()));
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
    // ROW carries neither a count nor a length, so exactly one value per column has to follow.
    // QStringList::value gives a null QString past the end, which makes a short row end in NULLs;
    // surplus values are ignored.
    for (qsizetype c = 0; c < columns.size(); ++c)
        appendValue(out, columns[c], values.value(c));
}

// RETURNSTATUS 0, for sp_prepexec the handle as its output value, and DONEPROC.
void appendProcedureEnd(QByteArray& out, Call call, qint32 handle)
{
    out.append('\x79');
    appendLittle32(out, 0);
    if (call == Call::PrepareExec) {
        out.append('\xAC'); // RETURNVALUE
        appendLittle16(out, 0);
        appendShortText(out, QStringLiteral("@handle"));
        out.append('\x01'); // output parameter
        appendLittle32(out, 0);
        appendLittle16(out, 0x0001);
        // The handle is described like an Integer column, type and maximum length, and then comes
        // the length of the value itself, which is why 04 appears twice.
        out.append('\x26');
        out.append('\x04');
        out.append('\x04');
        appendLittle32(out, static_cast<quint32>(handle));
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
        // Replaces the count flag instead of adding to it: a failed statement closes with 0x0002,
        // or with 0x0003 inside a procedure, where a successful one has 0x0010 or 0x0011.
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
