#pragma once

#include "Comparison.h"

namespace morvik::bench {

// Start-up to the first painted setup window, a Test on the setup screen, one OK on the
// login dialog and 1,000 lookups, each against the Qt or Qt SQL floor under it.
std::vector<Comparison> screenComparisons();

} // namespace morvik::bench
