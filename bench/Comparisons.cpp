#include "Comparison.h"

#include "ListFillingComparisons.h"

#include <iterator>

namespace morvik::bench {

std::vector<Comparison> allComparisons()
{
    std::vector<Comparison> all;
    // Each further group (start-up, setup Test, login, getID, server-name detection) adds
    // its rows here the same way.
    auto listFilling = listFillingComparisons();
    all.insert(all.end(), std::make_move_iterator(listFilling.begin()),
               std::make_move_iterator(listFilling.end()));
    return all;
}

} // namespace morvik::bench
