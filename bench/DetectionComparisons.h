#pragma once

#include "Comparison.h"

namespace morvik::bench {

// findserver on a 200 MB and on a 2 GB setup log whose server line is its last, against an
// in-process read() loop over the same file into a 128 KiB buffer; and on a 200 MB log whose
// server line is its first, against a 1 MB one.
//
// The logs are written once, to morvik-bench-detection in the system's temporary folder
// ($TMPDIR), and reused while their sizes are right (about 2.4 GB in all); scripts/bench gives
// the run a temporary folder of its own and removes it when it ends.
std::vector<Comparison> detectionComparisons();

} // namespace morvik::bench
