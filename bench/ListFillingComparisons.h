#pragma once

#include "Comparison.h"

namespace morvik::bench {

// fill_grid against a raw fetch of the same rows; fillcombo against a raw fetch of its
// column.
std::vector<Comparison> listFillingComparisons();

} // namespace morvik::bench
