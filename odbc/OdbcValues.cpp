/*
 * Translates between ODBC's data types and the program's values in both directions. For results,
 * kindOf chooses how a column is held, cTypeOf and fixedSizeOf describe the buffer the driver
 * fills, and appendFixed reads that buffer into ColumnValues, so these switches must agree on each
 * kind. exactDecimal brings decimals, which arrive as text, to one spelling. For parameters,
 * bindingFor returns pointers into the ParameterBuffer it was given, which must therefore stay in
 * place and unchanged until the statement has been executed.
 */
#include "OdbcValues.h"

#include "Errors.h"

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace morvik {

void requirePassable(const QString& text, qsizetype longest, const QString& what)
{
    // The driver would run or compare only what comes before the NUL, a plainly different
    // statement or value.
    if (text.contains(QChar(u'\0')))
        throw DatabaseError(what + u" holds a NUL character, which cannot be passed to the "
                                   "database driver."_s);
    // The size counts UTF-16 code units, so a character outside the Basic Multilingual Plane
    // counts twice. A text of exactly `longest` units still passes.
    if (text.size() > longest)
        throw DatabaseError(what + u" is too long for the database driver: at most %1 "
                                   "characters."_s.arg(longest));
}

using Kind = ColumnValues::Kind;

Kind kindOf(SQLSMALLINT sqlType)
{
    switch (sqlType) {
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_TINYINT:
    // A bit column counts as a whole number and reads as 0 or 1, not as a Boolean.
    case SQL_BIT:
    case SQL_BIGINT:
        return Kind::Whole;
    // Kept apart from the floating types because a double cannot hold a decimal such as 0.1
    // exactly.
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return Kind::Decimal;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return Kind::Double;
    case SQL_REAL:
        return Kind::Float;
    // The ODBC 2 code and the ODBC 3 code of a date, time or timestamp lead to the same kind.
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return Kind::Date;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return Kind::Time;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return Kind::DateTime;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return Kind::Bytes;
    default: // characters, and whatever the driver can give as text
        return Kind::Text;
    }
}

SQLSMALLINT cTypeOf(Kind kind)
{
    switch (kind) {
    case Kind::Text:
    case Kind::Decimal:
        return SQL_C_WCHAR;
    // The driver widens each whole-number type to 64 bits, so one buffer layout serves them all.
    case Kind::Whole:
        return SQL_C_SBIGINT;
    case Kind::Double:
        return SQL_C_DOUBLE;
    case Kind::Float:
        return SQL_C_FLOAT;
    case Kind::Date:
        return SQL_C_TYPE_DATE;
    case Kind::Time:
        return SQL_C_TYPE_TIME;
    case Kind::DateTime:
        return SQL_C_TYPE_TIMESTAMP;
    case Kind::Bytes:
        return SQL_C_BINARY;
    }
    return SQL_C_WCHAR;
}

QDate dateOf(const SQL_DATE_STRUCT& date)
{
    return QDate(date.year, date.month, date.day);
}

QTime timeOf(const SQL_TIME_STRUCT& time)
{
    return QTime(time.hour, time.minute, time.second);
}

// Appends a fixed-size value of `kind` read from `data`.
void appendFixed(ColumnValues& values, Kind kind, const void* data)
{
    // Each case copies with memcpy, so `data` may point anywhere into a row buffer without regard
    // to the type's alignment.
    switch (kind) {
    case Kind::Whole: {
        SQLBIGINT number = 0;
        std::memcpy(&number, data, sizeof number);
        values.appendInteger(number);
        break;
    }
    case Kind::Double: {
        double number = 0;
        std::memcpy(&number, data, sizeof number);
        values.appendDouble(number);
        break;
    }
    case Kind::Float: {
        float number = 0;
        std::memcpy(&number, data, sizeof number);
        values.appendFloat(number);
        break;
    }
    case Kind::Date: {
        SQL_DATE_STRUCT date{};
        std::memcpy(&date, data, sizeof date);
        values.appendDate(dateOf(date));
        break;
    }
    case Kind::Time: {
        SQL_TIME_STRUCT time{};
        std::memcpy(&time, data, sizeof time);
        values.appendTime(timeOf(time));
        break;
    }
    // The division cuts to whole milliseconds and does not round: 123,999,999 ns becomes 123.
    case Kind::DateTime: {
        SQL_TIMESTAMP_STRUCT stamp{};
        std::memcpy(&stamp, data, sizeof stamp);
        // The fraction is in nanoseconds.
        values.appendDateTime({stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute,
                               stamp.second, static_cast<int>(stamp.fraction / 1'000'000)});
        break;
    }
    // These kinds vary in length, and nothing is appended for them here; their rows have to be
    // added through the column's own append methods.
    case Kind::Text:
    case Kind::Decimal:
    case Kind::Bytes:
        break;
    }
}

// Finds the bounds of the sign, the whole part and the fraction in one pass, narrows them past the
// needless zeros, and copies what is left.
QString exactDecimal(QStringView text)
{
    // Plain loops over the units and one string of the final length: a grid of 100,000
    // decimals makes one each.
    const auto isDigit = [](char16_t unit) {
        return unit >= u'0' && unit <= u'9';
    };
    const auto isSpace = [](char16_t unit) {
        return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n';
    };
    const char16_t* units = text.utf16();
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(units[begin]))
        ++begin;
    while (end > begin && isSpace(units[end - 1]))
        --end;
    qsizetype at = begin;
    bool negative = false;
    // A "+" is stepped over and leaves no trace in the result.
    if (at < end && (units[at] == u'-' || units[at] == u'+'))
        negative = units[at++] == u'-';
    const qsizetype wholeStart = at;
    while (at < end && isDigit(units[at]))
        ++at;
    const qsizetype wholeEnd = at;
    // Equal bounds mean an empty fraction, which is how a text without a point stays.
    qsizetype fractionStart = at;
    qsizetype fractionEnd = at;
    if (at < end && units[at] == u'.') {
        fractionStart = ++at;
        while (at < end && isDigit(units[at]))
            ++at;
        fractionEnd = at;
    }
    // Units left over, as in "1E5", or no digit at all, as in "-" or an empty text, mean this is
    // not a plain decimal.
    if (at != end || (wholeStart == wholeEnd && fractionStart == fractionEnd))
        return text.trimmed().toString();
    qsizetype first = wholeStart;
    while (first < wholeEnd && units[first] == u'0')
        ++first;
    qsizetype last = fractionEnd;
    while (last > fractionStart && units[last - 1] == u'0')
        --last;
    const bool whole = first < wholeEnd;
    const bool fraction = last > fractionStart;
    // Zero gets no sign, so "-0.00" becomes "0" like any other zero.
    const bool minus = negative && (whole || fraction);
    // For "-0012.50" the whole part narrows to "12" and the fraction to "5", giving 1 + 2 + 2 = 5
    // units for "-12.5". The string starts uninitialized, so the writes below must fill exactly
    // this length.
    const qsizetype length = (minus ? 1 : 0) + (whole ? wholeEnd - first : 1) +
                             (fraction ? 1 + last - fractionStart : 0);
    QString digits(length, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(digits.data());
    if (minus)
        *out++ = u'-';
    if (whole) {
        std::copy(units + first, units + wholeEnd, out);
        out += wholeEnd - first;
    } else {
        *out++ = u'0';
    }
    if (fraction) {
        *out++ = u'.';
        std::copy(units + fractionStart, units + last, out);
    }
    return digits;
}

SQLLEN fixedSizeOf(Kind kind)
{
    switch (kind) {
    case Kind::Whole:
        return sizeof(SQLBIGINT);
    case Kind::Double:
        return sizeof(double);
    case Kind::Float:
        return sizeof(float);
    case Kind::Date:
        return sizeof(SQL_DATE_STRUCT);
    case Kind::Time:
        return sizeof(SQL_TIME_STRUCT);
    case Kind::DateTime:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    case Kind::Text:
    case Kind::Decimal:
    case Kind::Bytes:
        break;
    }
    return 0;
}

// The initial values describe a NULL, sent as SQL_WVARCHAR without data, and also serve as the
// start for text. The cases below replace them for the types that have an SQL type of their own.
ParameterBinding bindingFor(ParameterBuffer& bound)
{
    const QVariant& value = bound.value;
    SQLSMALLINT cType = SQL_C_WCHAR;
    SQLSMALLINT sqlType = SQL_WVARCHAR;
    SQLULEN columnSize = 1;
    SQLSMALLINT digits = 0;
    SQLPOINTER data = nullptr;
    SQLLEN bufferLength = 0;
    // In Qt 6 this asks about the variant itself, not its content: a variant holding a null
    // QString goes as an empty text, not as NULL.
    if (value.isNull()) {
        bound.indicator = SQL_NULL_DATA;
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool:
            bound.scalar.bit = value.toBool() ? 1 : 0;
            cType = SQL_C_BIT;
            sqlType = SQL_BIT;
            data = &bound.scalar.bit;
            break;
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
            // Values of these types fit into 32 bits, so SQL_INTEGER suffices although the buffer
            // is 64 bits wide.
            bound.scalar.integer = value.toLongLong();
            cType = SQL_C_SBIGINT;
            sqlType = SQL_INTEGER;
            data = &bound.scalar.integer;
            break;
        // An unsigned int can exceed a signed 32-bit INTEGER, as 4,294,967,295 does, hence
        // SQL_BIGINT. Unsigned 64-bit values are not listed and go as text through the default
        // case.
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
            bound.scalar.integer = value.toLongLong();
            cType = SQL_C_SBIGINT;
            sqlType = SQL_BIGINT;
            data = &bound.scalar.integer;
            break;
        case QMetaType::Float:
        case QMetaType::Double:
            bound.scalar.number = value.toDouble();
            cType = SQL_C_DOUBLE;
            sqlType = SQL_DOUBLE;
            columnSize = 15;
            data = &bound.scalar.number;
            break;
        case QMetaType::QDate: {
            const QDate date = value.toDate();
            bound.scalar.date = {static_cast<SQLSMALLINT>(date.year()),
                                 static_cast<SQLUSMALLINT>(date.month()),
                                 static_cast<SQLUSMALLINT>(date.day())};
            cType = SQL_C_TYPE_DATE;
            sqlType = SQL_TYPE_DATE;
            columnSize = 10;
            data = &bound.scalar.date;
            break;
        }
        case QMetaType::QTime: {
            const QTime time = value.toTime();
            // SQL_TIME_STRUCT ends at the seconds, so the milliseconds of a QTime do not travel.
            bound.scalar.time = {static_cast<SQLUSMALLINT>(time.hour()),
                                 static_cast<SQLUSMALLINT>(time.minute()),
                                 static_cast<SQLUSMALLINT>(time.second())};
            cType = SQL_C_TYPE_TIME;
            sqlType = SQL_TYPE_TIME;
            columnSize = 8;
            data = &bound.scalar.time;
            break;
        }
        case QMetaType::QDateTime: {
            // Date and time are taken as the QDateTime shows them in its own zone, without
            // conversion. Milliseconds become nanoseconds, the reverse of appendFixed: 123 goes as
            // 123,000,000, and even 999 fits the 32-bit field.
            const QDateTime dateTime = value.toDateTime();
            const QDate date = dateTime.date();
            const QTime time = dateTime.time();
            bound.scalar.timestamp = {static_cast<SQLSMALLINT>(date.year()),
                                      static_cast<SQLUSMALLINT>(date.month()),
                                      static_cast<SQLUSMALLINT>(date.day()),
                                      static_cast<SQLUSMALLINT>(time.hour()),
                                      static_cast<SQLUSMALLINT>(time.minute()),
                                      static_cast<SQLUSMALLINT>(time.second()),
                                      static_cast<SQLUINTEGER>(time.msec()) * 1'000'000U};
            cType = SQL_C_TYPE_TIMESTAMP;
            sqlType = SQL_TYPE_TIMESTAMP;
            // 23 characters are "yyyy-mm-dd hh:mm:ss.fff", and the 3 digits are those after the
            // point.
            columnSize = 23;
            digits = 3;
            data = &bound.scalar.timestamp;
            break;
        }
        case QMetaType::QByteArray:
            bound.bytes = value.toByteArray();
            cType = SQL_C_BINARY;
            sqlType = SQL_VARBINARY;
            // An empty array still declares a size of 1, since a driver can refuse 0 for a varying
            // type. The indicator of 0 tells the true length and keeps it distinct from NULL.
            columnSize = static_cast<SQLULEN>(std::max<qsizetype>(bound.bytes.size(), 1));
            data = bound.bytes.data();
            bufferLength = bound.bytes.size();
            bound.indicator = bufferLength;
            break;
        default: // QString, and what else reads as text
            bound.text = value.toString();
            break;
        }
        // Still SQL_C_WCHAR here means the default case ran. The column size counts characters,
        // but the buffer length and the indicator count bytes: with 2-byte units "abc" gives 3, 6
        // and 6.
        if (cType == SQL_C_WCHAR) {
            if (bound.text.size() > longestVaryingText)
                sqlType = SQL_WLONGVARCHAR;
            columnSize = static_cast<SQLULEN>(std::max<qsizetype>(bound.text.size(), 1));
            data = odbcText(bound.text);
            bufferLength = bound.text.size() * unitSize;
            bound.indicator = bufferLength;
        } else if (cType != SQL_C_BINARY) {
            // The driver knows the size of these C types and needs no length, but an SQL_NULL_DATA
            // left from an earlier value in this buffer would send NULL.
            bound.indicator = 0;
        }
    }
    return {cType, sqlType, columnSize, digits, data, bufferLength};
}

} // namespace morvik
