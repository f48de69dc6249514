/*
 * Builds the list of ODBC drivers the tests run against, each with a connection string ready to
 * use, and the SQL that differs between them. The first call of driversUnderTest() finds the
 * installed libraries and, through tdsTestServer(), starts the server that FreeTDS talks to. List
 * and server are made once and shared by the whole process, so results added to the server by one
 * test are there for the next.
 */
#include "OdbcDrivers.h"

#include "ConnectionString.h"
#include "TdsTestServer.h"
#include "TestServer.h"

#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace morvik::test {
namespace {

// The path of the ODBC driver library `file`, as the distribution installs it.
QString driverLibrary(const QString& file, const char* package)
{
    // One folder per processor architecture; the first that holds the library wins.
    for (const QString& folder :
         {u"/usr/lib/x86_64-linux-gnu/odbc/"_s, u"/usr/lib/aarch64-linux-gnu/odbc/"_s}) {
        if (QFileInfo(folder + file).isFile())
            return folder + file;
    }
    throw std::runtime_error((file + u" is not installed (package "_s).toStdString() + package +
                             ")");
}

std::vector<DriverUnderTest> findDrivers()
{
    // Static because the SQLite connection string names a file in this folder, which has to
    // outlive the function. It is removed when the process ends.
    static QTemporaryDir sqliteFolder;
    if (!sqliteFolder.isValid())
        throw std::runtime_error("cannot make a folder for the SQLite database");
    // The order here fixes the indexes that data rows carry in their "driver" column: 0
    // PostgreSQL, 1 SQLite, 2 FreeTDS.
    std::vector<DriverUnderTest> drivers;
    drivers.push_back(
        {OdbcDriver::PostgreSQL, "psqlODBC", composeConnectionString(workingSettings())});
    drivers.push_back({OdbcDriver::SQLite, "SQLite ODBC",
                       u"Driver="_s + driverLibrary(u"libsqlite3odbc.so"_s, "libsqliteodbc") +
                           u";Database="_s +
                           quoteConnectionValue(sqliteFolder.filePath(u"rows.sqlite"_s)) + u";"_s});
    drivers.push_back(
        {OdbcDriver::FreeTds, "FreeTDS", freeTdsConnectionString(tdsTestServer().port())});
    return drivers;
}

} // namespace

const std::vector<DriverUnderTest>& driversUnderTest()
{
    // If findDrivers() throws, the list stays unmade and the next call tries again.
    static const std::vector<DriverUnderTest> drivers = findDrivers();
    return drivers;
}

const DriverUnderTest& driverUnderTest(int index)
{
    // at() throws std::out_of_range for a bad index; a negative one becomes a huge number in the
    // cast and is caught as well.
    return driversUnderTest().at(static_cast<std::size_t>(index));
}

QString repeatedText(OdbcDriver driver, char16_t character, int count)
{
    const QString quoted = u"'"_s + QChar(character) + u"'"_s;
    switch (driver) {
    case OdbcDriver::PostgreSQL:
        return u"repeat(%1, %2)"_s.arg(quoted).arg(count);
    // arg() fills the lowest place number first, so `quoted` goes to %1 although %2 stands before
    // it. For 'x' and 3 this gives replace(hex(zeroblob(3)), '00', 'x'): "000000" turns into
    // "xxx".
    case OdbcDriver::SQLite:
        // zeroblob(n) is n zero bytes, hex() makes them n "00" pairs.
        return u"replace(hex(zeroblob(%2)), '00', %1)"_s.arg(quoted).arg(count);
    case OdbcDriver::FreeTds:
        // The empty text makes addDriverRows() leave FreeTDS out.
        break;
    }
    return {};
}

namespace {

// The users of the test server's tbl_user that the TDS test server has as well, and one
// whose name and password go beyond Latin-1.
std::unique_ptr<TdsTestServer> startTdsTestServer()
{
    auto server = std::make_unique<TdsTestServer>(TdsTestServer::Answer::Accept);
    server->addUser({1, u"test"_s, u"secret"_s});
    server->addUser({2, u"o'brien"_s, u"it's"_s});
    // This user and the next hold semicolons, braces and quotes, characters with a meaning of
    // their own in a connection string or in SQL.
    server->addUser({4, u"semi;colon -- dash"_s, u"a=b;{c}"_s});
    server->addUser({5, u"\"double\" {brace"_s, u"}; DROP TABLE tbl_user; --"_s});
    server->addUser({8, u"Jürgen Ødegård"_s, u"pässwörd€\U0001D11E"_s});

    // What SQL Server answers to the statements of the rows that need no table.
    using Type = tds::ResultColumn::Type;
    // Registers a result of a single row with a single column.
    const auto one = [&server](const QString& text, const tds::ResultColumn& column,
                               const QString& value) {
        server->addResult(text, {{column}, {{value}}});
    };
    one(u"SELECT 1"_s, {QString(), Type::Integer}, u"1"_s);
    one(u"SELECT 1 AS only"_s, {u"only"_s, Type::Integer}, u"1"_s);
    one(u"SELECT 2147483647"_s, {QString(), Type::Integer}, u"2147483647"_s);
    one(u"SELECT 'from a worker'"_s, {QString(), Type::Text}, u"from a worker"_s);
    // A null QString stands for SQL NULL and an empty one for the empty text, so the two values of
    // this row must not be swapped or merged.
    server->addResult(u"SELECT NULL, ''"_s,
                      {{{QString(), Type::Text}, {QString(), Type::Text}}, {{QString(), u""_s}}});
    server->addError(u"SELEC 1"_s, 102, u"Incorrect syntax near '1'."_s);
    server->addError(u"SELECT * FROM no_such_table"_s, 208,
                     u"Invalid object name 'no_such_table'."_s);
    return server;
}

// `driver` is the Driver entry's value as it stands in the string.
QString tdsConnectionString(const QString& driver, quint16 port, const QString& user,
                            const QString& password)
{
    const auto quoted = [](const QString& value) {
        return quoteConnectionValue(value, ValueQuoting::SingleBrace);
    };
    // `driver` goes in unquoted because the callers pass two forms: a bare library path, or a
    // registered name already in braces.
    return u"Driver="_s + driver + u";Server=127.0.0.1;Port="_s + QString::number(port) +
           u";Database=Stock_Management;Uid="_s + quoted(user) + u";Pwd="_s + quoted(password) +
           u";ClientCharset=UTF-8;TDS_Version=7.4;"_s;
}

} // namespace

TdsTestServer& tdsTestServer()
{
    // The server keeps its port for the rest of the process, as the connection strings stored by
    // findDrivers() rely on it.
    static const std::unique_ptr<TdsTestServer> server = startTdsTestServer();
    return *server;
}

QString freeTdsConnectionString(quint16 port, const QString& user, const QString& password)
{
    return tdsConnectionString(driverLibrary(u"libtdsodbc.so"_s, "tdsodbc"), port, user, password);
}

QString registeredFreeTdsConnectionString(quint16 port, const QString& user,
                                          const QString& password)
{
    // A name in braces is looked up by the driver manager in its registrations, so the driver has
    // to be registered first, for instance through FreeTdsRegistration. freeTdsConnectionString()
    // names the library file and needs none.
    return tdsConnectionString(u'{' + QString::fromUtf16(driverName) + u'}', port, user, password);
}

} // namespace morvik::test
