/*
 * Checks how values from a database turn into the text that is shown: textForm for variants,
 * dateTimeText for a driver's date fields and exactDecimal for a driver's decimal text. Tables
 * pair inputs with the expected text, while dates and times are swept over long ranges and held
 * against QLocale. Values that have no text must raise a ValueError. The tests share no state, so
 * each can run alone.
 */
#include "Errors.h"
#include "OdbcValues.h"
#include "TextForm.h"

#include <QDateTime>
#include <QLocale>
#include <QPoint>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;
using morvik::textForm;

class TextFormTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void convertsValues_data();
    void convertsValues();
    void datesAndTimesMatchTheUnitedStatesShortForm();
    void refusesValuesWithoutText_data();
    void refusesValuesWithoutText();
    void decimalsKeepTheirExactDigits_data();
    void decimalsKeepTheirExactDigits();
};

// The column is a QVariant so that each value keeps its own type, on which the expected text
// depends: 0.1 as a float and as a double take different ways to the same digits.
void TextFormTest::convertsValues_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("int") << QVariant(123) << u"123"_s;
    QTest::newRow("short") << QVariant::fromValue<qint16>(-5) << u"-5"_s;
    // This is -(2^53 + 1), which no double can hold; a detour through double would end in 992.
    QTest::newRow("long long beyond doubles")
        << QVariant(-9007199254740993LL) << u"-9007199254740993"_s;
    QTest::newRow("unsigned") << QVariant(4294967295U) << u"4294967295"_s;
    QTest::newRow("whole double") << QVariant(123.0) << u"123"_s;
    // The plain shortest form would write this one as "1e+05".
    QTest::newRow("whole double 100000") << QVariant(100000.0) << u"100000"_s;
    QTest::newRow("largest exact whole double")
        << QVariant(9007199254740992.0) << u"9007199254740992"_s;
    // The sign of a negative zero must not reach the text.
    QTest::newRow("negative zero") << QVariant(-0.0) << u"0"_s;
    QTest::newRow("fraction") << QVariant(2.5) << u"2.5"_s;
    QTest::newRow("0.1 round trip") << QVariant(0.1) << u"0.1"_s;
    QTest::newRow("negative fraction") << QVariant(-0.75) << u"-0.75"_s;
    QTest::newRow("small") << QVariant(1e-7) << u"1e-07"_s;
    // Fixed or with an exponent, whichever is shorter.
    QTest::newRow("thousandth") << QVariant(0.001) << u"0.001"_s;
    // "1e-04" has five characters and "0.0001" six, so the exponent wins. On a tie the fixed form
    // is taken: "0.001" against "1e-03" above, and "0.000125" against "1.25e-04" below.
    QTest::newRow("ten-thousandth") << QVariant(0.0001) << u"1e-04"_s;
    QTest::newRow("small with digits") << QVariant(0.000125) << u"0.000125"_s;
    QTest::newRow("large with a fraction") << QVariant(123456789012.5) << u"123456789012.5"_s;
    // Doubles of this size are 16 apart, and 17 digits are enough to tell this one from its
    // neighbours. The last place is filled with a zero, so the text ends in 20, not in 16.
    QTest::newRow("whole double beyond 2^53") << QVariant(1e17 + 16) << u"100000000000000020"_s;
    QTest::newRow("most negative long long")
        << QVariant(std::numeric_limits<qlonglong>::min()) << u"-9223372036854775808"_s;
    QTest::newRow("huge") << QVariant(1e20) << u"1e+20"_s;
    // Widened to a double, this float would read 0.10000000149011612, so its digits have to be
    // found as a float.
    QTest::newRow("float keeps its own digits") << QVariant(0.1F) << u"0.1"_s;
    QTest::newRow("whole float") << QVariant(100000.0F) << u"100000"_s;
    QTest::newRow("true") << QVariant(true) << u"True"_s;
    QTest::newRow("false") << QVariant(false) << u"False"_s;
    QTest::newRow("date") << QVariant(QDate(2006, 1, 2)) << u"1/2/06"_s;
    QTest::newRow("date, two-digit month and day")
        << QVariant(QDate(2019, 12, 31)) << u"12/31/19"_s;
    QTest::newRow("date in 2000") << QVariant(QDate(2000, 3, 4)) << u"3/4/00"_s;
    QTest::newRow("afternoon") << QVariant(QTime(15, 4, 5)) << u"3:04 PM"_s;
    QTest::newRow("midnight") << QVariant(QTime(0, 0)) << u"12:00 AM"_s;
    QTest::newRow("noon") << QVariant(QTime(12, 30)) << u"12:30 PM"_s;
    QTest::newRow("date and time")
        << QVariant(QDateTime(QDate(2006, 1, 2), QTime(15, 4, 5))) << u"1/2/06 3:04 PM"_s;
    QTest::newRow("text unchanged") << QVariant(u" a  b "_s) << u" a  b "_s;
    // The first character takes two UTF-16 units, which have to stay together.
    QTest::newRow("text beyond 16 bits") << QVariant(u"\U0001F600x"_s) << u"\U0001F600x"_s;
    QTest::newRow("empty text") << QVariant(u""_s) << u""_s;
    QTest::newRow("bytes") << QVariant("AB"_ba) << u"AB"_s;
    // QCOMPARE holds a null and an empty string for equal, so the null rows only demand a text
    // without characters.
    QTest::newRow("null") << QVariant() << QString();
    // A variant that knows its type but holds no value; read as a number it would give "0".
    QTest::newRow("typed null") << QVariant(QMetaType::fromType<int>()) << QString();
}

void TextFormTest::convertsValues()
{
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    QCOMPARE(textForm(value), expected);
}

// The short forms are written without the locale's formatter; they must still be exactly
// what the locale gives.
void TextFormTest::datesAndTimesMatchTheUnitedStatesShortForm()
{
    const QLocale unitedStates(QLocale::English, QLocale::UnitedStates);
    // Takes every day from the end of 1899 to the end of 2101, which includes 1900 and 2100, no
    // leap years, and 2000, which is one.
    for (QDate date(1899, 12, 25); date.year() <= 2101; date = date.addDays(1)) {
        QCOMPARE(textForm(date), unitedStates.toString(date, QLocale::ShortFormat));
    }
    for (int minute = 0; minute < 24 * 60; ++minute) {
        // Adds changing seconds, which the short form has to drop: minute 61 gives 3661 seconds,
        // or 01:01:01. The last minute, 1439, gives 23:59:59, so the time never runs past
        // midnight.
        const QTime time = QTime(0, 0).addSecs(minute * 60 + minute % 60);
        QCOMPARE(textForm(time), unitedStates.toString(time, QLocale::ShortFormat));
        // Steps of 53 days pair each minute with a different date, reaching into the year 2209.
        const QDateTime dateTime(QDate(2001, 1, 1).addDays(minute * 53), time);
        QCOMPARE(textForm(dateTime), unitedStates.toString(dateTime, QLocale::ShortFormat));
        // The same from a driver's fields.
        const QDate date = dateTime.date();
        const morvik::DateTimeFields fields{date.year(),   date.month(),  date.day(), time.hour(),
                                            time.minute(), time.second(), 0};
        QCOMPARE(morvik::dateTimeText(fields), textForm(dateTime));
    }
    // Fields without a plain year, or that are no date, go the locale's way.
    const morvik::DateTimeFields early{0, 1, 2, 3, 4, 5, 0};
    // QDate knows no year 0, so the right side is built from an invalid date; the two ways only
    // have to agree.
    QCOMPARE(morvik::dateTimeText(early),
             morvik::dateTimeText(QDateTime(QDate(0, 1, 2), QTime(3, 4, 5), Qt::UTC)));
    // There is no 30 February, and the result is an empty text, not a date moved into March.
    const morvik::DateTimeFields noDate{2001, 2, 30, 3, 4, 5, 0};
    QCOMPARE(morvik::dateTimeText(noDate), QString());
}

void TextFormTest::refusesValuesWithoutText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("list") << QVariant(QVariantList{1, 2});
    QTest::newRow("point") << QVariant(QPoint(1, 2));
}

// QFAIL reports and returns rather than throwing, so the catch cannot swallow it. An exception of
// another type is not caught here and fails the test as well.
void TextFormTest::refusesValuesWithoutText()
{
    QFETCH(QVariant, value);
    try {
        textForm(value);
        QFAIL("the value was given a text");
    } catch (const morvik::ValueError& error) {
        QCOMPARE(error.message(), u"Type mismatch"_s);
    }
}

// A driver's decimal text in the digits the grid shows; forms that are no plain decimal stay
// as they came.
void TextFormTest::decimalsKeepTheirExactDigits_data()
{
    QTest::addColumn<QString>("driverText");
    QTest::addColumn<QString>("expected");
    QTest::newRow("as it is") << u"12.25"_s << u"12.25"_s;
    // Zeros go from the front of the whole part and from the end of the fraction, while the sign
    // stays.
    QTest::newRow("zeros on both sides") << u"-0012.50"_s << u"-12.5"_s;
    QTest::newRow("no whole digit, a plus") << u"+.5"_s << u"0.5"_s;
    QTest::newRow("negative zero") << u"-0.00"_s << u"0"_s;
    QTest::newRow("zeros only") << u"000"_s << u"0"_s;
    QTest::newRow("whole value with a fraction of zeros") << u"123.00"_s << u"123"_s;
    // Stays in plain digits, whereas textForm writes the double 0.0001 as "1e-04".
    QTest::newRow("small fraction") << u"-.000100"_s << u"-0.0001"_s;
    QTest::newRow("padded") << u" 7 "_s << u"7"_s;
    // Far more digits than a double or a 64-bit integer can hold, so the work has to be done on
    // the text itself.
    QTest::newRow("38 digits") << QString(38, u'9') << QString(38, u'9');
    QTest::newRow("an exponent") << u"1e5"_s << u"1e5"_s;
    QTest::newRow("a sign alone") << u"-"_s << u"-"_s;
    QTest::newRow("a point alone") << u"."_s << u"."_s;
}

void TextFormTest::decimalsKeepTheirExactDigits()
{
    QFETCH(QString, driverText);
    QFETCH(QString, expected);
    QCOMPARE(morvik::exactDecimal(driverText), expected);
}

// Only core types are used, QPoint included, so a QCoreApplication is enough and no display is
// needed.
QTEST_GUILESS_MAIN(TextFormTest)
#include "tst_textform.moc"
