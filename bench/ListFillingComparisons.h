#pragma once

#include "Comparison.h"

namespace morvik::bench {

// fill_grid against plain ODBC, Qt SQL and libpq fetches of the same rows, at three sizes;
// fillcombo against a plain ODBC fetch of its column.
std::vector<Comparison> listFillingComparisons();

} // namespace morvik::bench
