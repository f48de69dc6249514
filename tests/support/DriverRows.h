#pragma once

#include "OdbcDrivers.h"
#include "TdsResults.h"

#include <QString>
#include <QTest>

#include <functional>

namespace morvik::test {

// Data tables whose rows run once per driver of driversUnderTest(), named "<driver>: <name>".
// A driver that cannot do what a row tests gets no such row: for FreeTDS that is decided here,
// by whether its TDS test server answers the row's SQL as SQL Server would.

// The columns "driver" (the index in driversUnderTest()) and "query".
void addDriverColumns();
// One row per driver for which `sql` gives a text that the driver's server answers; what
// `more` adds follows the columns of addDriverColumns.
void addDriverRows(const char* name, const std::function<QString(OdbcDriver)>& sql,
                   const std::function<void(QTestData&, OdbcDriver)>& more = {});

// The columns "driver" and "connectionString".
void addConnectionColumns();
// One row per driver that `takesPart`, with its connection string; what `more` adds follows
// the columns of addConnectionColumns.
void addConnectionRows(const char* name, const std::function<bool(OdbcDriver)>& takesPart,
                       const std::function<void(QTestData&)>& more = {});

// `text`, which the TDS test server of FreeTDS answers with `result` from now on, as SQL
// Server would. Throws std::runtime_error as tdsTestServer() does.
QString answeredOnTds(const QString& text, const tds::Result& result);

} // namespace morvik::test
