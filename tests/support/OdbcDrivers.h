#pragma once

#include <QString>

#include <vector>

namespace morvik::test {

// The ODBC drivers that the data-access rows run with. A row's SQL may differ per driver;
// a driver that cannot do what a row tests gets no such row.
enum class OdbcDriver { PostgreSQL, SQLite };

struct DriverUnderTest {
    OdbcDriver driver;
    const char* name;         // the row name's prefix
    QString connectionString; // reaches a database the rows may write to
};

// psqlODBC against the test server (testServer()), and SQLite ODBC on an empty database file
// in a temporary folder that lasts as long as the process, loaded by its library path. Throws
// std::runtime_error when the test server is not there or SQLite ODBC is not installed.
const std::vector<DriverUnderTest>& driversUnderTest();

// Index `index` of driversUnderTest(), for a data column that names a driver by its index.
const DriverUnderTest& driverUnderTest(int index);

// An SQL expression of the driver for a text of `count` times `character`.
QString repeatedText(OdbcDriver driver, char16_t character, int count);

} // namespace morvik::test
