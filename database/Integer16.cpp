/*
 * Converts values to 16-bit Integers and throws instead of wrapping. Text and fractions go through
 * fromDouble, signed whole numbers and the results of arithmetic through narrowToInteger, and
 * unsigned numbers have a check of their own.
 */
#include "Integer16.h"

#include "Errors.h"

#include <QLocale>
#include <QMetaType>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

// A double holds both limits exactly, so they also serve the whole-number comparisons after a
// cast.
constexpr double lowest = std::numeric_limits<Integer>::min();
constexpr double highest = std::numeric_limits<Integer>::max();

[[noreturn]] void overflow()
{
    throw ValueError(u"Overflow"_s);
}

[[noreturn]] void typeMismatch()
{
    throw ValueError(u"Type mismatch"_s);
}

Integer fromDouble(double value)
{
    // nearbyint rounds in the default mode, to nearest with halves to even.
    const double rounded = std::nearbyint(value);
    // The range is tested after rounding and before the cast, which is undefined outside it:
    // 32767.4 becomes 32767 and fits, while 32767.5 becomes 32768 and overflows.
    if (!(rounded >= lowest && rounded <= highest)) // also false for NaN
        overflow();
    return static_cast<Integer>(rounded);
}

Integer fromText(const QString& text)
{
    bool ok = false;
    // The C locale reads '.' as the decimal point whatever the user's settings, so "12.5" gives
    // 12. Empty text is a type mismatch.
    const double number = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        typeMismatch();
    return fromDouble(number);
}

} // namespace

Integer toInteger(const QVariant& value)
{
    // Tested before the type, because a null value can still carry one and would otherwise convert
    // to 0.
    if (value.isNull())
        throw ValueError(u"Invalid use of Null"_s);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? Integer{-1} : Integer{0};
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return narrowToInteger(value.toLongLong());
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong number = value.toULongLong();
        // Compared while still unsigned: the largest 64-bit value would turn into -1 as a signed
        // number and pass for valid.
        if (number > static_cast<qulonglong>(highest))
            overflow();
        return static_cast<Integer>(number);
    }
    case QMetaType::Float:
    case QMetaType::Double:
        return fromDouble(value.toDouble());
    case QMetaType::QString:
        return fromText(value.toString());
    case QMetaType::QByteArray:
        return fromText(QString::fromLocal8Bit(value.toByteArray()));
    default:
        typeMismatch();
    }
}

Integer narrowToInteger(long long value)
{
    if (value < static_cast<long long>(lowest) || value > static_cast<long long>(highest))
        overflow();
    return static_cast<Integer>(value);
}

Integer checkedAdd(Integer a, Integer b)
{
    return narrowToInteger(static_cast<long long>(a) + b);
}

Integer checkedMultiply(Integer a, Integer b)
{
    // The product is formed in 64 bits, where even -32768 × -32768 = 1073741824 fits, and only
    // then checked.
    return narrowToInteger(static_cast<long long>(a) * b);
}

} // namespace morvik
