#include "TextForm.h"

#include "DatabaseError.h"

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

QString doubleText(double number)
{
    if (std::trunc(number) == number && std::fabs(number) <= largestExactWhole)
        return QString::number(static_cast<qlonglong>(number)); // -0.0 gives "0" too
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

// A float's shortest digits, not those of the double it widens to (0.1f is not 0.1).
QString floatText(float number)
{
    std::array<char, 64> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    double widened = 0;
    std::from_chars(digits.data(), written.ptr, widened);
    return doubleText(widened);
}

const QLocale& unitedStates()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// The English (United States) short forms "M/d/yy" and "h:mm AP" are written here directly:
// the locale's formatter reads its pattern anew for every value, which shows in a grid of
// 100,000 dates. Years the pattern does not cover plainly (before 1, after 9999) and invalid
// values go the locale's way.
bool hasPlainYear(QDate date)
{
    return date.isValid() && date.year() >= 1 && date.year() <= 9999;
}

void appendNumber(QString& text, int number, int minimumDigits)
{
    std::array<char16_t, 10> digits{};
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char16_t>(u'0' + number % 10);
        number /= 10;
    } while (number > 0 || count < static_cast<std::size_t>(minimumDigits));
    while (count > 0)
        text.append(QChar(digits[--count]));
}

void appendShortDate(QString& text, QDate date)
{
    appendNumber(text, date.month(), 1);
    text.append(u'/');
    appendNumber(text, date.day(), 1);
    text.append(u'/');
    appendNumber(text, date.year() % 100, 2);
}

void appendShortTime(QString& text, QTime time)
{
    const int hour = time.hour() % 12;
    appendNumber(text, hour == 0 ? 12 : hour, 1);
    text.append(u':');
    appendNumber(text, time.minute(), 2);
    text.append(time.hour() < 12 ? u" AM"_s : u" PM"_s);
}

QString dateText(QDate date)
{
    if (!hasPlainYear(date))
        return unitedStates().toString(date, QLocale::ShortFormat);
    QString text;
    text.reserve(8);
    appendShortDate(text, date);
    return text;
}

QString timeText(QTime time)
{
    if (!time.isValid())
        return unitedStates().toString(time, QLocale::ShortFormat);
    QString text;
    text.reserve(8);
    appendShortTime(text, time);
    return text;
}

QString dateTimeText(const QDateTime& dateTime)
{
    if (!dateTime.isValid() || !hasPlainYear(dateTime.date()))
        return unitedStates().toString(dateTime, QLocale::ShortFormat);
    QString text;
    text.reserve(17);
    appendShortDate(text, dateTime.date());
    text.append(u' ');
    appendShortTime(text, dateTime.time());
    return text;
}

} // namespace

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
        return QString::number(value.toLongLong());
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
        throw DatabaseError(u"Type mismatch"_s);
    }
}

} // namespace morvik
