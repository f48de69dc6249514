#pragma once

#include "Comparison.h"
#include "TdsResultServer.h"

namespace morvik::bench {

// The FreeTDS rows: fill_grid, fillcombo, getID, a Test and a login OK through FreeTDS against
// the benchmark's TDS result server, each against plain ODBC through FreeTDS, with Qt SQL's
// QODBC, FreeTDS's DB-Library and the bare read of the stream as references.
std::vector<Comparison> tdsComparisons();

// The results the TDS result server is made with for those rows.
std::vector<TdsRows> tdsResults();

// The environment variable that gives a side the result server's port.
inline constexpr char tdsPortVariable[] = "MORVIK_BENCH_TDS_PORT";

// The result server through FreeTDS, as registered for the side's process.
Target tdsTarget();

} // namespace morvik::bench
