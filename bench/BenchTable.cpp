#include "BenchConnection.h"
#include "Comparison.h"

#include "clsDatabase.h"

using namespace Qt::StringLiterals;

namespace morvik::bench {

namespace {

// A stock list: a whole number, a text, a small count, a price with decimals and a date, so
// every kind of text form is part of the measurement.
void createRows(clsDatabase& db, const QString& table, int rows)
{
    db.insert_query(u"DROP TABLE IF EXISTS "_s + table);
    db.insert_query(u"CREATE TABLE "_s + table +
                    u" AS SELECT i AS item_id, 'Item ' || lpad(i::text, 7, '0') AS item_name, "
                    "(i * 37) % 1000 AS quantity, "
                    "round((i % 10000) / 100.0 + 0.5, 2)::numeric(10, 2) AS unit_price, "
                    "DATE '2020-01-01' + (i % 1500) AS received "
                    "FROM generate_series(1, "_s +
                    QString::number(rows) + u") AS i"_s);
    db.insert_query(u"ANALYZE "_s + table);
}

} // namespace

void createBenchTable(const QString& table)
{
    ApplicationSettings settings;
    clsDatabase db;
    createRows(db, table, 100'000);
    createRows(db, BenchContext{table}.largeTable(), 1'000'000);
}

void dropBenchTable(const QString& table)
{
    ApplicationSettings settings;
    clsDatabase db;
    db.insert_query(u"DROP TABLE IF EXISTS "_s + table);
    db.insert_query(u"DROP TABLE IF EXISTS "_s + BenchContext{table}.largeTable());
}

} // namespace morvik::bench
