#include "OdbcDrivers.h"

#include "ConnectionString.h"
#include "TestServer.h"

#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace morvik::test {
namespace {

QString sqliteDriverLibrary()
{
    const QStringList candidates = {
        u"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so"_s,
        u"/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so"_s,
    };
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    throw std::runtime_error("SQLite ODBC (libsqlite3odbc.so) is not installed");
}

std::vector<DriverUnderTest> findDrivers()
{
    static QTemporaryDir sqliteFolder;
    if (!sqliteFolder.isValid())
        throw std::runtime_error("cannot make a folder for the SQLite database");
    std::vector<DriverUnderTest> drivers;
    drivers.push_back(
        {OdbcDriver::PostgreSQL, "psqlODBC", composeConnectionString(workingSettings())});
    drivers.push_back({OdbcDriver::SQLite, "SQLite ODBC",
                       u"Driver="_s + sqliteDriverLibrary() + u";Database="_s +
                           quoteConnectionValue(sqliteFolder.filePath(u"rows.sqlite"_s)) + u";"_s});
    return drivers;
}

} // namespace

const std::vector<DriverUnderTest>& driversUnderTest()
{
    static const std::vector<DriverUnderTest> drivers = findDrivers();
    return drivers;
}

const DriverUnderTest& driverUnderTest(int index)
{
    return driversUnderTest().at(static_cast<std::size_t>(index));
}

QString repeatedText(OdbcDriver driver, char16_t character, int count)
{
    const QString quoted = u"'"_s + QChar(character) + u"'"_s;
    switch (driver) {
    case OdbcDriver::PostgreSQL:
        return u"repeat(%1, %2)"_s.arg(quoted).arg(count);
    case OdbcDriver::SQLite:
        // zeroblob(n) is n zero bytes, hex() makes them n "00" pairs.
        return u"replace(hex(zeroblob(%2)), '00', %1)"_s.arg(quoted).arg(count);
    }
    return {};
}

} // namespace morvik::test
