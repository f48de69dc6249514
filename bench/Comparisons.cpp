/*
 * Gathers the rows of the four comparison groups into one table, and builds the target that points
 * a side at the test server.
 */
#include "Comparison.h"

#include "DetectionComparisons.h"
#include "ListFillingComparisons.h"
#include "ScreenComparisons.h"
#include "TdsComparisons.h"

#include "ConnectionString.h"
#include "TestServer.h"

#include <iterator>

namespace morvik::bench {

// Both members are functions, so the settings are read when a side calls them, not when the target
// is made.
Target testServerTarget()
{
    return {[] { return test::workingSettings(); },
            [] {
                return composeConnectionString(test::workingSettings());
            }};
}

std::vector<Comparison> allComparisons()
{
    std::vector<Comparison> all;
    // Each group of comparisons adds its rows in the order of the table.
    for (std::vector<Comparison> group :
         {screenComparisons(), listFillingComparisons(), detectionComparisons(), tdsComparisons()})
        all.insert(all.end(), std::make_move_iterator(group.begin()),
                   std::make_move_iterator(group.end()));
    return all;
}

} // namespace morvik::bench
