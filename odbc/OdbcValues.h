#pragma once

#include "ColumnValues.h"
#include "OdbcHandle.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace morvik {

// How the values of the data-access layer travel to and from the driver.

// A text the driver is handed whole: the driver takes text for NUL-terminated, and its length
// travels in a field of limited size. Throws DatabaseError, naming `what` ("The SQL text"),
// when `text` holds a NUL character or is longer than `longest` UTF-16 code units.
void requirePassable(const QString& text, qsizetype longest, const QString& what);

// UTF-16 code units, as SQLWCHAR holds them, in bytes.
inline constexpr SQLLEN unitSize = sizeof(SQLWCHAR);

// The form a result column of this SQL type is held in; text for whatever else the driver
// can give as text.
ColumnValues::Kind kindOf(SQLSMALLINT sqlType);
// The C type the driver converts a column of `kind` to.
SQLSMALLINT cTypeOf(ColumnValues::Kind kind);
// The bytes one value of a fixed-size kind takes; 0 for text and bytes.
SQLLEN fixedSizeOf(ColumnValues::Kind kind);
// Appends the fixed-size value at `data`, in the C type of `kind`, to `values`. A timestamp
// keeps its fields as they are: no local time zone is consulted.
void appendFixed(ColumnValues& values, ColumnValues::Kind kind, const void* data);
// A decimal as the driver writes it ("-0012.50", "+.5") in its exact shortest digits: a "-"
// for a value below zero, the whole part without leading zeros ("0" when it is none), and a
// "." with the fraction only when it has digits other than trailing zeros ("-12.5", "0.5",
// "3"). A text of another form (an exponent, say) is given back without the spaces around
// it. Never fails.
QString exactDecimal(QStringView text);

// What SQLBindParameter points at for one value, kept until the next execution.
struct ParameterBuffer {
    QVariant value;
    QString text;
    QByteArray bytes;
    union {
        SQLBIGINT integer;
        double number;
        unsigned char bit;
        SQL_DATE_STRUCT date;
        SQL_TIME_STRUCT time;
        SQL_TIMESTAMP_STRUCT timestamp;
    } scalar{};
    SQLLEN indicator = 0;
};

// SQLBindParameter's arguments for a buffer's value.
struct ParameterBinding {
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    SQLULEN columnSize;
    SQLSMALLINT digits;
    SQLPOINTER data;
    SQLLEN bufferLength;
};

// The longest text bound as SQL_WVARCHAR, in UTF-16 code units; a longer one goes as
// SQL_WLONGVARCHAR. SQL Server's NVARCHAR holds 4,000 characters, and FreeTDS cuts a longer
// SQL_WVARCHAR value to that without a word.
inline constexpr qsizetype longestVaryingText = 4000;

// Fills `buffer` from its value and says how to bind it: whole numbers, numbers, Booleans,
// dates, times and bytes in their own SQL types, NULL as NULL, anything else as text (in
// `buffer.text`; beyond longestVaryingText as a long text). Never fails.
ParameterBinding bindingFor(ParameterBuffer& buffer);

} // namespace morvik
