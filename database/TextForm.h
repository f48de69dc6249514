#pragma once

#include <QString>
#include <QVariant>

namespace morvik {

// The text a database value shows as in lists and grids, and whose length sizes their
// columns: whole numbers as digits ("123"), other numbers in their shortest round-trip form
// with a "." ("2.5"), Booleans "True" or "False", dates and times in the English (United
// States) short form ("1/2/06", "3:04 PM", "1/2/06 3:04 PM"), text unchanged, bytes as text
// in the locale's encoding and Null as an empty text. Any other kind of value throws
// DatabaseError("Type mismatch").
QString textForm(const QVariant& value);

} // namespace morvik
