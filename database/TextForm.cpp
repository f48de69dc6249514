#include "TextForm.h"

#include "ColumnValues.h"

#include "Errors.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QMetaType>
#include <QTime>

#include <array>
#include <charconv>
#include <cmath>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

// Every whole number up to 2^53 has an exact double, so these print as plain digits; the
// shortest form alone would give "1e+05" for 100000.
constexpr double largestExactWhole = 9007199254740992.0;

const QLocale& unitedStates()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// The English (United States) short forms "M/d/yy" and "h:mm AP" are written here directly:
// the locale's formatter reads its pattern anew for every value, which shows in a grid of
// 100,000 dates. Years the pattern does not cover plainly (before 1, after 9999) and invalid
// values go the locale's way.

// A short form's characters, gathered on the stack and made into one string at the end.
class ShortForm {
public:
    void append(char16_t unit) { m_units[m_size++] = unit; }
    void appendNumber(int number, int minimumDigits)
    {
        std::array<char16_t, 10> digits{};
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char16_t>(u'0' + number % 10);
            number /= 10;
        } while (number > 0 || count < static_cast<std::size_t>(minimumDigits));
        while (count > 0)
            append(digits[--count]);
    }
    QString toString() const
    {
        return QString(reinterpret_cast<const QChar*>(m_units.data()),
                       static_cast<qsizetype>(m_size));
    }

private:
    std::array<char16_t, 32> m_units{}; // "12/31/99 12:59 PM" is the longest
    std::size_t m_size = 0;
};

// False, writing nothing, for a date without a plain year.
bool appendShortDate(ShortForm& text, QDate date)
{
    if (!date.isValid())
        return false;
    // One conversion from the day number; month(), day() and year() would make one each.
    int year = 0;
    int month = 0;
    int day = 0;
    date.getDate(&year, &month, &day);
    if (year < 1 || year > 9999)
        return false;
    text.appendNumber(month, 1);
    text.append(u'/');
    text.appendNumber(day, 1);
    text.append(u'/');
    text.appendNumber(year % 100, 2);
    return true;
}

void appendShortTime(ShortForm& text, int hour, int minute)
{
    const int twelve = hour % 12;
    text.appendNumber(twelve == 0 ? 12 : twelve, 1);
    text.append(u':');
    text.appendNumber(minute, 2);
    text.append(u' ');
    text.append(hour < 12 ? u'A' : u'P');
    text.append(u'M');
}

void appendShortTime(ShortForm& text, QTime time)
{
    appendShortTime(text, time.hour(), time.minute());
}

} // namespace

QString wholeNumberText(qlonglong number)
{
    // Digits written from the end of a buffer, one string made of them: QString::number goes
    // through the locale's number formatting for the same digits.
    std::array<char16_t, 20> digits{}; // 19 digits and a sign
    std::size_t start = digits.size();
    qulonglong magnitude =
        number < 0 ? 0 - static_cast<qulonglong>(number) : static_cast<qulonglong>(number);
    do {
        digits[--start] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (number < 0)
        digits[--start] = u'-';
    return QString(reinterpret_cast<const QChar*>(digits.data() + start),
                   static_cast<qsizetype>(digits.size() - start));
}

QString doubleText(double number)
{
    if (std::trunc(number) == number && std::fabs(number) <= largestExactWhole)
        return wholeNumberText(static_cast<qlonglong>(number)); // -0.0 gives "0" too
    if (std::isfinite(number) && std::trunc(number) != number) {
        // A number with a fraction: std::to_chars gives the same shortest round-trip digits as
        // QString::number(number, 'g', QLocale::FloatingPointShortest), fixed or with an
        // exponent, whichever is shorter ("0.001", "1e-04"), at a fraction of its cost.
        std::array<char, 32> digits{};
        const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number);
        return QString::fromLatin1(digits.data(), written.ptr - digits.data());
    }
    // Whole numbers beyond 2^53 print their shortest digits padded with zeros, not the exact
    // ones; infinities and NaN print as Qt writes them.
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

QString floatText(float number)
{
    std::array<char, 64> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    double widened = 0;
    std::from_chars(digits.data(), written.ptr, widened);
    return doubleText(widened);
}

QString dateText(QDate date)
{
    ShortForm text;
    if (!appendShortDate(text, date))
        return unitedStates().toString(date, QLocale::ShortFormat);
    return text.toString();
}

QString timeText(QTime time)
{
    if (!time.isValid())
        return unitedStates().toString(time, QLocale::ShortFormat);
    ShortForm text;
    appendShortTime(text, time);
    return text.toString();
}

QString dateTimeText(const QDateTime& dateTime)
{
    ShortForm text;
    if (!dateTime.isValid() || !appendShortDate(text, dateTime.date()))
        return unitedStates().toString(dateTime, QLocale::ShortFormat);
    text.append(u' ');
    appendShortTime(text, dateTime.time());
    return text.toString();
}

QString dateTimeText(const DateTimeFields& t)
{
    if (t.year < 1 || t.year > 9999 || !QDate::isValid(t.year, t.month, t.day) ||
        !QTime::isValid(t.hour, t.minute, t.second, t.millisecond))
        return dateTimeText(QDateTime(QDate(t.year, t.month, t.day),
                                      QTime(t.hour, t.minute, t.second, t.millisecond), Qt::UTC));
    ShortForm text;
    text.appendNumber(t.month, 1);
    text.append(u'/');
    text.appendNumber(t.day, 1);
    text.append(u'/');
    text.appendNumber(t.year % 100, 2);
    text.append(u' ');
    appendShortTime(text, t.hour, t.minute);
    return text.toString();
}

QString textForm(const QVariant& value)
{
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray: // bytes read as text, as toInteger reads them
        return QString::fromLocal8Bit(value.toByteArray());
    case QMetaType::Bool:
        return value.toBool() ? u"True"_s : u"False"_s;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return wholeNumberText(value.toLongLong());
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    case QMetaType::Float:
        return floatText(value.toFloat());
    case QMetaType::Double:
        return doubleText(value.toDouble());
    case QMetaType::QDate:
        return dateText(value.toDate());
    case QMetaType::QTime:
        return timeText(value.toTime());
    case QMetaType::QDateTime:
        return dateTimeText(value.toDateTime());
    default:
        throw ValueError(u"Type mismatch"_s);
    }
}

QStringList columnTexts(const ColumnValues& column)
{
    using Kind = ColumnValues::Kind;
    if (column.kind() == Kind::Text || column.kind() == Kind::Decimal)
        return column.texts(); // shared, not copied; a NULL row holds an empty string
    QStringList texts;
    texts.reserve(column.size());
    for (qsizetype row = 0; row < column.size(); ++row)
        texts.append(cellText(column, row));
    return texts;
}

QString cellText(const ColumnValues& column, qsizetype row)
{
    // Straight from the stored value: a grid of 100,000 rows asks for each cell's text.
    using Kind = ColumnValues::Kind;
    if (column.kind() == Kind::Text || column.kind() == Kind::Decimal)
        return column.textAt(row); // a NULL row holds an empty string
    if (column.isNull(row))
        return {};
    switch (column.kind()) {
    case Kind::Whole:
        return wholeNumberText(column.integerAt(row));
    case Kind::Double:
        return doubleText(column.doubleAt(row));
    case Kind::Float:
        return floatText(static_cast<float>(column.doubleAt(row)));
    case Kind::Date:
        return dateText(column.dateAt(row));
    case Kind::Time:
        return timeText(column.timeAt(row));
    case Kind::DateTime:
        return dateTimeText(column.dateTimeAt(row));
    case Kind::Text:
    case Kind::Decimal:
    case Kind::Bytes:
        break;
    }
    return textForm(column.value(row));
}

} // namespace morvik
