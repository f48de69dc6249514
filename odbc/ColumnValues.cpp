/*
 * Keeps one column's rows in two parallel containers: the null marks and the value container that
 * the column's kind selects. Each append pushes exactly one mark and one value, so a row number
 * finds its place in both. value() asks the mark first and then reads that container. A value
 * appended to the container of another kind would lengthen the marks alone, and later reads would
 * run past the end.
 */
#include "ColumnValues.h"

namespace morvik {

QVariant ColumnValues::value(qsizetype row) const
{
    if (isNull(row))
        return {};
    const auto i = static_cast<std::size_t>(row);
    switch (m_kind) {
    case Kind::Text:
    case Kind::Decimal:
        return m_texts[row];
    case Kind::Whole:
        return m_integers[i];
    case Kind::Double:
        return m_doubles[i];
    case Kind::Float:
        // The float was widened to a double when stored, which loses nothing, so narrowing gives
        // back the same number and the QVariant carries the type float.
        return static_cast<float>(m_doubles[i]);
    case Kind::Date:
        return m_dates[i];
    case Kind::Time:
        return m_times[i];
    case Kind::DateTime: {
        // UTC has no gaps or folds and asks nothing of the system's zone.
        const DateTimeFields& t = m_dateTimes[i];
        return QDateTime(QDate(t.year, t.month, t.day),
                         QTime(t.hour, t.minute, t.second, t.millisecond), Qt::UTC);
    }
    case Kind::Bytes:
        return m_bytes[i];
    }
    return {};
}

void ColumnValues::appendNull()
{
    // A NULL takes a slot in the value container as well. After 5, NULL, 7 a Whole column holds 5,
    // 0, 7, so row 2 still finds 7.
    m_nulls.push_back(true);
    switch (m_kind) {
    case Kind::Text:
    case Kind::Decimal:
        m_texts.emplaceBack();
        break;
    case Kind::Whole:
        m_integers.push_back(0);
        break;
    case Kind::Double:
    case Kind::Float:
        m_doubles.push_back(0);
        break;
    case Kind::Date:
        m_dates.emplace_back();
        break;
    case Kind::Time:
        m_times.emplace_back();
        break;
    case Kind::DateTime:
        m_dateTimes.emplace_back();
        break;
    case Kind::Bytes:
        m_bytes.emplace_back();
        break;
    }
}

void ColumnValues::appendText(QString text)
{
    m_nulls.push_back(false);
    m_texts.append(std::move(text));
}

void ColumnValues::appendInteger(qlonglong number)
{
    m_nulls.push_back(false);
    m_integers.push_back(number);
}

void ColumnValues::appendDouble(double number)
{
    m_nulls.push_back(false);
    m_doubles.push_back(number);
}

void ColumnValues::appendDecimal(QString digits)
{
    m_nulls.push_back(false);
    m_texts.append(std::move(digits));
}

void ColumnValues::appendFloat(float number)
{
    m_nulls.push_back(false);
    m_doubles.push_back(number);
}

void ColumnValues::appendDate(QDate date)
{
    m_nulls.push_back(false);
    m_dates.push_back(date);
}

void ColumnValues::appendTime(QTime time)
{
    m_nulls.push_back(false);
    m_times.push_back(time);
}

void ColumnValues::appendDateTime(const DateTimeFields& dateTime)
{
    m_nulls.push_back(false);
    m_dateTimes.push_back(dateTime);
}

void ColumnValues::appendBytes(QByteArray bytes)
{
    m_nulls.push_back(false);
    m_bytes.push_back(std::move(bytes));
}

} // namespace morvik
