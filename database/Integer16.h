#pragma once

#include <QVariant>

#include <cstdint>

namespace morvik {

// The system's Integer: a 16-bit signed whole number. Counts, ordinals, lengths and widths
// are Integers, and arithmetic on them fails with an overflow error instead of wrapping.
using Integer = std::int16_t;

// The standard conversion of a database value to an Integer: whole numbers in range keep
// their value, fractions round to the nearest whole number (an exact half to the even one),
// Booleans give -1 and 0, and text that reads as a number converts as that number. Null,
// other text and numbers out of range throw ValueError.
Integer toInteger(const QVariant& value);

// Narrowing and arithmetic that throw ValueError("Overflow") outside the 16-bit range.
Integer narrowToInteger(long long value);
Integer checkedAdd(Integer a, Integer b);
Integer checkedMultiply(Integer a, Integer b);

} // namespace morvik
