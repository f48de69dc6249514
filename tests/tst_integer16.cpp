/*
 * Checks the conversion of variant values to the 16-bit integer range, and the addition,
 * multiplication and narrowing that must stay within it. Two data-driven tests split the inputs:
 * one lists values with their expected result, the other lists values that must throw, with the
 * message. A third test calls the arithmetic at both ends of the range and one step beyond.
 */
#include "Errors.h"
#include "Integer16.h"

#include <QTest>

using namespace Qt::StringLiterals;
using morvik::Integer;

class Integer16Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void convertsValues_data();
    void convertsValues();
    void refusesValues_data();
    void refusesValues();
    void checkedArithmetic();
};

void Integer16Test::convertsValues_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("expected");

    QTest::newRow("int") << QVariant(42) << 42;
    QTest::newRow("lowest") << QVariant(-32768) << -32768;
    QTest::newRow("highest long long") << QVariant(32767LL) << 32767;
    QTest::newRow("unsigned") << QVariant(7U) << 7;
    // A tie goes to the even neighbour, so 2.5 gives 2 while 3.5 gives 4; 2.51 is no tie and
    // rounds up to 3.
    QTest::newRow("2.5 to even") << QVariant(2.5) << 2;
    QTest::newRow("3.5 to even") << QVariant(3.5) << 4;
    QTest::newRow("-2.5 to even") << QVariant(-2.5) << -2;
    QTest::newRow("2.51 up") << QVariant(2.51) << 3;
    QTest::newRow("32767.4 in range") << QVariant(32767.4) << 32767;
    QTest::newRow("-32768.5 to even") << QVariant(-32768.5) << -32768;
    QTest::newRow("text number") << QVariant(u"123"_s) << 123;
    QTest::newRow("text with spaces") << QVariant(u"  12 "_s) << 12;
    QTest::newRow("text fraction") << QVariant(u"2.5"_s) << 2;
    QTest::newRow("text negative") << QVariant(u"-7"_s) << -7;
    QTest::newRow("bytes") << QVariant("9"_ba) << 9;
    // True becomes -1, not 1.
    QTest::newRow("true") << QVariant(true) << -1;
    QTest::newRow("false") << QVariant(false) << 0;
}

void Integer16Test::convertsValues()
{
    QFETCH(QVariant, value);
    QFETCH(int, expected);
    QCOMPARE(morvik::toInteger(value), expected);
}

void Integer16Test::refusesValues_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("message");

    QTest::newRow("null") << QVariant() << u"Invalid use of Null"_s;
    QTest::newRow("typed null") << QVariant(QMetaType::fromType<int>()) << u"Invalid use of Null"_s;
    QTest::newRow("32768") << QVariant(32768) << u"Overflow"_s;
    QTest::newRow("-32769") << QVariant(-32769) << u"Overflow"_s;
    // Rounding comes before the range check: 32767.5 ties to the even 32768, which is out of
    // range, while 32767.4 rounds to 32767 and passes.
    QTest::newRow("32767.5 rounds out") << QVariant(32767.5) << u"Overflow"_s;
    QTest::newRow("huge unsigned") << QVariant(Q_UINT64_C(18446744073709551615)) << u"Overflow"_s;
    QTest::newRow("nan") << QVariant(qQNaN()) << u"Overflow"_s;
    QTest::newRow("text out of range") << QVariant(u"40000"_s) << u"Overflow"_s;
    QTest::newRow("other text") << QVariant(u"abc"_s) << u"Type mismatch"_s;
    // Empty text is a mismatch and does not count as Null or 0.
    QTest::newRow("empty text") << QVariant(u""_s) << u"Type mismatch"_s;
    QTest::newRow("number then text") << QVariant(u"12abc"_s) << u"Type mismatch"_s;
    QTest::newRow("date") << QVariant(QDate(2000, 1, 1)) << u"Type mismatch"_s;
}

void Integer16Test::refusesValues()
{
    QFETCH(QVariant, value);
    QFETCH(QString, message);
    try {
        morvik::toInteger(value);
        // Reached when nothing was thrown. An exception of another type is not caught here and
        // fails the test too.
        QFAIL("converted a value that has no 16-bit form");
    } catch (const morvik::ValueError& error) {
        QCOMPARE(error.message(), message);
    }
}

void Integer16Test::checkedArithmetic()
{
    QCOMPARE(morvik::checkedAdd(32766, 1), 32767);
    QCOMPARE(morvik::checkedMultiply(-16384, 2), -32768);
    QCOMPARE(morvik::narrowToInteger(-32768), -32768);
    QVERIFY_THROWS_EXCEPTION(morvik::ValueError, morvik::checkedAdd(32767, 1));
    QVERIFY_THROWS_EXCEPTION(morvik::ValueError, morvik::checkedAdd(-32768, -1));
    // 328 * 100 = 32800, just above the highest value, 32767.
    QVERIFY_THROWS_EXCEPTION(morvik::ValueError, morvik::checkedMultiply(328, 100));
    QVERIFY_THROWS_EXCEPTION(morvik::ValueError, morvik::narrowToInteger(32768));
}

QTEST_APPLESS_MAIN(Integer16Test)
#include "tst_integer16.moc"
