#include "Comparison.h"

#include "DetectionComparisons.h"
#include "ListFillingComparisons.h"
#include "ScreenComparisons.h"

#include <iterator>

namespace morvik::bench {

std::vector<Comparison> allComparisons()
{
    std::vector<Comparison> all;
    // Each group of comparisons adds its rows in the order of the table.
    for (std::vector<Comparison> group :
         {screenComparisons(), listFillingComparisons(), detectionComparisons()})
        all.insert(all.end(), std::make_move_iterator(group.begin()),
                   std::make_move_iterator(group.end()));
    return all;
}

} // namespace morvik::bench
