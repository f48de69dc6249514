#pragma once

#include "Comparison.h"
#include "SideProcess.h"

#include <QString>

#include <vector>

namespace morvik::bench {

// The rounds of one comparison: every measurement of each side after the warm-up.
struct ComparisonResult {
    const Comparison* comparison = nullptr;
    std::vector<Measurement> a;
    std::vector<Measurement> b;
};

// Prints one table, a block of three lines per comparison: the medians of each side and the
// ratios A/B against the targets. Returns false when a target is missed.
bool printReport(const std::vector<ComparisonResult>& results, int rounds);

} // namespace morvik::bench
