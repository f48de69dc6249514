#pragma once

#include "Comparison.h"

namespace morvik::bench {

// Start-up to the first painted setup window, a Test on the setup screen, one OK on the
// login dialog and 1,000 lookups, each against the Qt or Qt SQL floor under it.
std::vector<Comparison> screenComparisons();

// Each of those operations against `target`, named `id` and `name`.
Comparison setupTest(const QString& id, const QString& name, Target target);
Comparison loginOk(const QString& id, const QString& name, Target target);
Comparison repeatedLookups(const QString& id, const QString& name, Target target);

} // namespace morvik::bench
