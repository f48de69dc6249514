#pragma once

#include <QString>

#include <vector>

namespace morvik::test {

class TdsTestServer;

// The ODBC drivers that the data-access rows run with. A row's SQL may differ per driver;
// a driver that cannot do what a row tests gets no such row.
enum class OdbcDriver { PostgreSQL, SQLite, FreeTds };

struct DriverUnderTest {
    OdbcDriver driver;
    const char* name;         // the row name's prefix
    QString connectionString; // reaches a database the rows may write to
};

// psqlODBC against the test server (testServer()); SQLite ODBC on an empty database file in a
// temporary folder that lasts as long as the process; FreeTDS against tdsTestServer(). The
// last two are loaded by their library paths, so the private odbcinst.ini of the test server
// stays the one registration of the process. Throws std::runtime_error when the test server
// is not there, a driver is not installed or the TDS test server cannot listen.
const std::vector<DriverUnderTest>& driversUnderTest();

// Index `index` of driversUnderTest(), for a data column that names a driver by its index.
const DriverUnderTest& driverUnderTest(int index);

// An SQL expression of the driver for a text of `count` times `character`; empty for FreeTDS,
// whose test server runs no SQL of its own.
QString repeatedText(OdbcDriver driver, char16_t character, int count);

// The TDS test server of the FreeTDS row, started for the process; it accepts every login.
// Throws std::runtime_error as driversUnderTest() does.
TdsTestServer& tdsTestServer();

// FreeTDS's connection string to a TDS server on 127.0.0.1 at `port`, with the entries that
// scripts/register-freetds configures and the values quoted by FreeTDS's rule. Throws
// std::runtime_error when FreeTDS is not installed, DatabaseError for a value that rule
// cannot carry.
QString freeTdsConnectionString(quint16 port, const QString& user = QStringLiteral("sa"),
                                const QString& password = QStringLiteral("pw"));

// The same through the driver's registered name "SQL Server", as the application connects:
// for a process whose driver configuration registers FreeTDS under that name. Throws
// DatabaseError as the above.
QString registeredFreeTdsConnectionString(quint16 port, const QString& user,
                                          const QString& password);

} // namespace morvik::test
