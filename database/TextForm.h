#pragma once

#include "ColumnValues.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace morvik {

// The text a database value shows as in lists and grids, and whose length sizes their
// columns: whole numbers as digits ("123"), other numbers in their shortest round-trip form
// with a "." ("2.5"), Booleans "True" or "False", dates and times in the English (United
// States) short form ("1/2/06", "3:04 PM", "1/2/06 3:04 PM"), text unchanged, bytes as text
// in the locale's encoding and Null as an empty text. Any other kind of value throws
// ValueError("Type mismatch").
QString textForm(const QVariant& value);

// The same text forms for values of a known kind. Never fail.
QString wholeNumberText(qlonglong number);
QString doubleText(double number);
// A float's shortest digits, not those of the double it widens to (0.1f is not 0.1).
QString floatText(float number);
QString dateText(QDate date);
QString timeText(QTime time);
QString dateTimeText(const QDateTime& dateTime);
// The same from the fields themselves, as stored, with no time zone.
QString dateTimeText(const DateTimeFields& dateTime);

// The text form of row `row` of `column`, straight from the stored value; a text or decimal
// column's stored string itself, shared rather than copied. Empty for SQL NULL. `row` must be below
// column.size(). Throws ValueError("Type mismatch") as textForm does.
QString cellText(const ColumnValues& column, qsizetype row);
// cellText of every row of `column`, in order; a text or decimal column's stored list itself,
// shared rather than copied. Throws as cellText does.
QStringList columnTexts(const ColumnValues& column);

} // namespace morvik
