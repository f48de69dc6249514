#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <vector>

namespace morvik {

// The values of one result column, held in the column's own form: text as one QString per
// row, numbers, dates and times as plain values, with a mark per row for SQL NULL. Rows count
// from 0.
class ColumnValues {
public:
    enum class Kind { Text, Whole, Double, Float, Date, Time, DateTime, Bytes };

    explicit ColumnValues(Kind kind)
        : m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }
    qsizetype size() const { return static_cast<qsizetype>(m_nulls.size()); }
    bool isNull(qsizetype row) const { return m_nulls[static_cast<std::size_t>(row)]; }

    // The value as a QVariant: a QString, qlonglong, double, float, QDate, QTime, QDateTime
    // or QByteArray, or a null QVariant for SQL NULL. `row` must be below size().
    QVariant value(qsizetype row) const;
    // The stored value of a column of the matching kind, without a QVariant: a text column's
    // string (empty for SQL NULL), shared rather than copied; whole numbers; doubles and floats
    // (a float exactly as stored); dates, times and timestamps. A NULL row holds an empty or
    // zero value. `row` must be below size().
    const QString& textAt(qsizetype row) const { return m_texts[index(row)]; }
    qlonglong integerAt(qsizetype row) const { return m_integers[index(row)]; }
    double doubleAt(qsizetype row) const { return m_doubles[index(row)]; }
    QDate dateAt(qsizetype row) const { return m_dates[index(row)]; }
    QTime timeAt(qsizetype row) const { return m_times[index(row)]; }
    const QDateTime& dateTimeAt(qsizetype row) const { return m_dateTimes[index(row)]; }

    void appendNull();
    // Each appends to a column of its own kind only.
    void appendText(QString text);
    void appendInteger(qlonglong number);
    void appendDouble(double number);
    void appendFloat(float number);
    void appendDate(QDate date);
    void appendTime(QTime time);
    void appendDateTime(const QDateTime& dateTime);
    void appendBytes(QByteArray bytes);

private:
    static std::size_t index(qsizetype row) { return static_cast<std::size_t>(row); }

    Kind m_kind;
    std::vector<bool> m_nulls;
    // Only the vector of the column's kind is used; a NULL row holds an empty value there.
    std::vector<QString> m_texts;
    std::vector<qlonglong> m_integers;
    std::vector<double> m_doubles; // also the floats, exactly
    std::vector<QDateTime> m_dateTimes;
    std::vector<QDate> m_dates;
    std::vector<QTime> m_times;
    std::vector<QByteArray> m_bytes;
};

} // namespace morvik
