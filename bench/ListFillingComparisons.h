#pragma once

#include "Comparison.h"

namespace morvik::bench {

// fill_grid against plain ODBC, Qt SQL and libpq fetches of the same rows, at three sizes;
// fillcombo against a plain ODBC fetch of its column.
std::vector<Comparison> listFillingComparisons();

// The statement a side runs, made in the side's process.
using Query = std::function<QString(const BenchContext&)>;

// fill_grid of `query` into a shown FlexGridWidget, then the view's notification and a paint.
Side fillGrid(const QString& label, Query query, Target target = testServerTarget());
// fillcombo of `query`'s first column into a shown QComboBox.
Side fillCombo(const QString& label, Query query, Target target = testServerTarget());
// RawOdbc::fetchTexts of `query`.
Side odbcTextFetch(const QString& label, Query query, Target target = testServerTarget());
// Qt SQL's QODBC reading `query` forward only.
Side rawQodbcFetch(const QString& label, Query query, Target target = testServerTarget());

Comparison comparison(const QString& id, const QString& name, Side a, Side b, double timeTarget,
                      double memoryTarget, bool memoryAsGrowth = false);

} // namespace morvik::bench
