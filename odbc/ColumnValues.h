#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace morvik {

// A date and time field by field, as a driver gives it, in no time zone.
struct DateTimeFields {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The values of one result column, held in the column's own form: text as one QString per
// row, exact decimals (DECIMAL, NUMERIC) as their digits in one QString per row, other
// numbers, dates and times as plain values, with a mark per row for SQL NULL. A date and time
// is held in its fields as the driver gave it and given as a QDateTime of UTC, so that no value
// is moved by the local clock's changes. Rows count from 0.
class ColumnValues {
public:
    enum class Kind { Text, Whole, Double, Float, Decimal, Date, Time, DateTime, Bytes };

    explicit ColumnValues(Kind kind)
        : m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }
    qsizetype size() const { return static_cast<qsizetype>(m_nulls.size()); }
    bool isNull(qsizetype row) const { return m_nulls[static_cast<std::size_t>(row)]; }

    // The value as a QVariant: a QString (also for a decimal, its digits), qlonglong, double,
    // float, QDate, QTime, QDateTime or QByteArray, or a null QVariant for SQL NULL. `row`
    // must be below size().
    QVariant value(qsizetype row) const;
    // The stored value of a column of the matching kind, without a QVariant: a text or decimal
    // column's string (empty for SQL NULL), shared rather than copied; whole numbers; doubles
    // and floats (a float exactly as stored); dates, times and timestamps in their fields. A NULL
    // row holds an empty or zero value. `row` must be below size().
    const QString& textAt(qsizetype row) const { return m_texts[row]; }
    // Every row's text of a text or decimal column, an empty string for NULL; empty for a
    // column of another kind.
    const QStringList& texts() const { return m_texts; }
    qlonglong integerAt(qsizetype row) const { return m_integers[index(row)]; }
    double doubleAt(qsizetype row) const { return m_doubles[index(row)]; }
    QDate dateAt(qsizetype row) const { return m_dates[index(row)]; }
    QTime timeAt(qsizetype row) const { return m_times[index(row)]; }
    const DateTimeFields& dateTimeAt(qsizetype row) const { return m_dateTimes[index(row)]; }

    void appendNull();
    // Each appends to a column of its own kind only.
    void appendText(QString text);
    void appendInteger(qlonglong number);
    void appendDouble(double number);
    // `digits` as exactDecimal gives them.
    void appendDecimal(QString digits);
    void appendFloat(float number);
    void appendDate(QDate date);
    void appendTime(QTime time);
    void appendDateTime(const DateTimeFields& dateTime);
    void appendBytes(QByteArray bytes);

private:
    static std::size_t index(qsizetype row) { return static_cast<std::size_t>(row); }

    Kind m_kind;
    std::vector<bool> m_nulls;
    // Only the vector of the column's kind is used; a NULL row holds an empty value there.
    QStringList m_texts; // also the decimals
    std::vector<qlonglong> m_integers;
    std::vector<double> m_doubles; // also the floats, exactly
    std::vector<DateTimeFields> m_dateTimes;
    std::vector<QDate> m_dates;
    std::vector<QTime> m_times;
    std::vector<QByteArray> m_bytes;
};

} // namespace morvik
