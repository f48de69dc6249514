#include "BenchConnection.h"
#include "Comparison.h"

#include "clsDatabase.h"

using namespace Qt::StringLiterals;

namespace morvik::bench {

// 100,000 rows of a stock list: a whole number, a text, a small count, a price with
// decimals and a date, so every kind of text form is part of the measurement.
void createBenchTable(const QString& table)
{
    ApplicationSettings settings;
    clsDatabase db;
    db.insert_query(u"DROP TABLE IF EXISTS "_s + table);
    db.insert_query(u"CREATE TABLE "_s + table +
                    u" AS SELECT i AS item_id, 'Item ' || lpad(i::text, 6, '0') AS item_name, "
                    "(i * 37) % 1000 AS quantity, "
                    "round((i % 10000) / 100.0 + 0.5, 2)::numeric(10, 2) AS unit_price, "
                    "DATE '2020-01-01' + (i % 1500) AS received "
                    "FROM generate_series(1, 100000) AS i"_s);
    db.insert_query(u"ANALYZE "_s + table);
}

void dropBenchTable(const QString& table)
{
    ApplicationSettings settings;
    clsDatabase db;
    db.insert_query(u"DROP TABLE IF EXISTS "_s + table);
}

} // namespace morvik::bench
