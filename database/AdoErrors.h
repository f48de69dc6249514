#pragma once

#include "Errors.h"

namespace morvik {

// The refusals of the data-access objects themselves, in the words their callers know them by.

// "Operation is not allowed when the object is closed."
DatabaseError objectClosedError();
// "Either BOF or EOF is True, or the current record has been deleted."
DatabaseError noCurrentRecordError();
// "Item cannot be found in the collection corresponding to the requested name or ordinal."
DatabaseError itemNotFoundError();

} // namespace morvik
