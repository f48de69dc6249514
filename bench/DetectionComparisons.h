#pragma once

#include "Comparison.h"

namespace morvik::bench {

// findserver on a 200 MB setup log whose server line is its last, against reading the file
// once with cat; and on a 200 MB log whose server line is its first, against a 1 MB one.
//
// The logs are written once, to morvik-bench-detection in the system's temporary folder,
// and reused while their sizes are right (about 400 MB in all); scripts/bench removes the
// folder when it ends.
std::vector<Comparison> detectionComparisons();

} // namespace morvik::bench
