/*
 * Runs the Connection, Command, Recordset and Statement classes against psqlODBC, FreeTDS and
 * SQLite as a Qt Test program. A test's _data slot fills a table with a query or connection string
 * per driver, and the slot of the plain name fetches one row of it and checks what comes back. For
 * FreeTDS, answeredOnTds() pairs a query text with the rows the TDS test server is to answer, so
 * text and rows have to agree. Tests that don't need a connection of their own go through
 * workingCommand(), which shares one session per driver between them. initTestCase() has to
 * succeed first, because it starts the servers that the tables and tests rely on.
 */
#include "Command.h"
#include "Connection.h"
#include "ConnectionString.h"
#include "DriverRows.h"
#include "Errors.h"
#include "OdbcDrivers.h"
#include "PortOverride.h"
#include "Recordset.h"
#include "SilentServer.h"
#include "Statement.h"
#include "TdsTestServer.h"
#include "TestServer.h"
#include "TextForm.h"

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <ctime>

using namespace Qt::StringLiterals;
using morvik::Command;
using morvik::Connection;
using morvik::DatabaseError;
using morvik::Recordset;
using morvik::test::addConnectionColumns;
using morvik::test::addConnectionRows;
using morvik::test::addDriverColumns;
using morvik::test::addDriverRows;
using morvik::test::answeredOnTds;
using morvik::test::OdbcDriver;
using morvik::test::SilentServer;
using morvik::test::TdsTestServer;

namespace {

QString workingConnectionString()
{
    return morvik::composeConnectionString(morvik::test::workingSettings());
}

// Open() throws DatabaseError when the login fails, so the caller gets either an open connection
// or an exception. On a throw the unique_ptr frees the connection.
std::unique_ptr<Connection> openConnection(const QString& connectionString)
{
    auto connection = std::make_unique<Connection>();
    connection->setConnectionString(connectionString);
    connection->Open();
    return connection;
}

// Replaces the text of the command but leaves its parameters alone, so values appended before the
// call are bound to the markers in the query. For a statement that gives no rows the returned set
// is closed instead of open.
Recordset openRows(Command& command, const QString& query)
{
    command.setCommandText(query);
    Recordset recordset;
    recordset.Open(command);
    return recordset;
}

// An SQLite database is a file, without a server's session to tell apart.
bool hasSessions(OdbcDriver driver)
{
    return driver != OdbcDriver::SQLite;
}

// The driver's connection string to a server on 127.0.0.1 at `port` instead; for psqlODBC
// that port comes from PGPORT, which `port` sets.
QString connectionStringAt(OdbcDriver driver, quint16 port,
                           std::optional<morvik::test::PortOverride>& override)
{
    // FreeTDS takes the port in its connection string, so the override stays empty and the
    // environment is left as it was.
    if (driver == OdbcDriver::FreeTds)
        return morvik::test::freeTdsConnectionString(port);
    // The override is placed in the caller's optional because it has to last until the caller has
    // called Open(). One local to this function would be gone on return, before the connection is
    // tried.
    override.emplace(port);
    return workingConnectionString();
}

// The server's number for the command's session.
QVariant sessionOf(Command& command, OdbcDriver driver)
{
    // SQLite would fall into the @@SPID branch here, so tests that call this take their rows
    // through hasSessions.
    const QString query =
        driver == OdbcDriver::PostgreSQL ? u"SELECT pg_backend_pid()"_s : u"SELECT @@SPID"_s;
    return openRows(command, query).Fields().Item(0).Value();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase() ahead of them
// all. Before a test it calls the slot of the same name plus _data, so the two names must stay in
// step: without its table a test has nothing for QFETCH to find.
class DataAccessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void connectionOpensAndCloses_data();
    void connectionOpensAndCloses();
    void connectionRefusals_data();
    void connectionRefusals();
    void loginTimesOutOnASilentServer_data();
    void loginTimesOutOnASilentServer();

    void commandRunsInItsConnectionsSession_data();
    void commandRunsInItsConnectionsSession();
    void commandsShareTheSessionOfTheirConnection_data();
    void commandsShareTheSessionOfTheirConnection();
    void commandFailures_data();
    void commandFailures();

    void recordsetHoldsAllRows_data();
    void recordsetHoldsAllRows();
    void recordsetKeepsNullApartFromEmptyText_data();
    void recordsetKeepsNullApartFromEmptyText();
    void recordsetRefusesWhatIsNotThere_data();
    void recordsetRefusesWhatIsNotThere();
    void statementWithoutRowsLeavesTheSetClosed_data();
    void statementWithoutRowsLeavesTheSetClosed();
    void valuesKeepTheirKindAndLength_data();
    void valuesKeepTheirKindAndLength();
    void valuesShowAsStored_data();
    void valuesShowAsStored();
    void boundValuesReachTheDriverWhole_data();
    void boundValuesReachTheDriverWhole();
    void rowsAcrossBlocks_data();
    void rowsAcrossBlocks();
    void driverReadsRowsThroughAServerCursor();
    void preparedLookupFindsItsRows_data();
    void preparedLookupFindsItsRows();

    void connectionServesAnotherThread_data();
    void connectionServesAnotherThread();
    void runningStatementStops_data();
    void runningStatementStops();
    void cancelStopsTheFetchOfTheRows_data();
    void cancelStopsTheFetchOfTheRows();

private:
    // A fresh command over the connection to the driver of that index in driversUnderTest();
    // the first is psqlODBC on the test server.
    Command& workingCommand(int driver = 0);
    // Refuses every login, for the FreeTDS row of the refusals.
    std::unique_ptr<TdsTestServer> m_refusingServer;
    // Filled on first use and kept until the test object goes. Tests on the same driver therefore
    // share a session, and a setting that one of them changes is still in force for the next.
    std::map<int, std::unique_ptr<Connection>> m_connections;
    // Not owned: points into m_connections, at the connection of the latest workingCommand() call.
    Connection* m_connection = nullptr;
    // Declared after m_connections, so it is destroyed before the connection it points to.
    std::unique_ptr<Command> m_command;
};

// The returned reference is good until the next call, which replaces m_command. Some tests call
// this just to have m_connection set and ignore the result.
Command& DataAccessTest::workingCommand(int driver)
{
    // operator[] puts a null pointer in the map for a new index, and the reference lets the
    // assignment below fill that same slot. If opening throws, the slot stays null and the next
    // call tries again.
    std::unique_ptr<Connection>& connection = m_connections[driver];
    if (!connection)
        connection = openConnection(morvik::test::driverUnderTest(driver).connectionString);
    m_connection = connection.get();
    // A new command each time, so parameters, text and timeout left by an earlier test don't reach
    // this one.
    m_command = std::make_unique<Command>();
    m_command->setActiveConnection(m_connection);
    return *m_command;
}

void DataAccessTest::initTestCase()
{
    // The first two calls are made for their effect, so that a server that can't start is reported
    // here, once and with its reason. When initTestCase() fails, Qt Test doesn't go on to the test
    // functions.
    try {
        morvik::test::testServer();
        morvik::test::driversUnderTest();
        m_refusingServer = std::make_unique<TdsTestServer>(TdsTestServer::Answer::Refuse);
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
}

void DataAccessTest::connectionOpensAndCloses_data()
{
    addConnectionColumns();
    // Accepts all drivers, SQLite too, since opening and closing needs no server session.
    addConnectionRows("open", [](OdbcDriver) { return true; });
}

void DataAccessTest::connectionOpensAndCloses()
{
    QFETCH(QString, connectionString);
    auto connection = std::make_unique<Connection>();
    QCOMPARE(connection->State(), morvik::ObjectState::Closed);
    QVERIFY(connection->ConnectionString().isEmpty());
    QCOMPARE(connection->ConnectionTimeout(), 15);
    connection->setConnectionString(connectionString);
    connection->Open();
    QCOMPARE(connection->State(), morvik::ObjectState::Open);
    // A second Open() is refused instead of quietly replacing the session, and the refusal leaves
    // the first session open. Code that wants to reconnect must get the connection out of the Open
    // state first.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, connection->Open());
    QCOMPARE(connection->State(), morvik::ObjectState::Open);
    connection.reset(); // disconnects
}

// Runs after initTestCase(), so m_refusingServer is already listening and its port can go into the
// table.
void DataAccessTest::connectionRefusals_data()
{
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("sqlState");
    QTest::addColumn<QString>("nativeCode"); // none: whatever the driver reports

    // The driver's and the driver manager's diagnosis of a failed login, SQLSTATE included.
    const morvik::test::TestServer& server = morvik::test::testServer();
    // The arg() with two arguments fills both places in one pass, so a user name that happened to
    // contain %2 would not be filled a second time.
    QTest::newRow("unknown database")
        << u"Driver={SQL Server};Server=127.0.0.1;Database=No_Such_Database;Uid=%1;Pwd=%2;"_s.arg(
               server.user, server.password)
        << u"does not exist"_s << u"08001"_s << QString();
    QTest::newRow("wrong password")
        << u"Driver={SQL Server};Server=127.0.0.1;Database=Stock_Management;Uid=%1;Pwd=x;"_s.arg(
               server.user)
        << u"password authentication failed"_s << u"08001"_s << QString();
    // No driver gets loaded for this row, so the diagnosis is the driver manager's own and a user
    // and password would play no part.
    QTest::newRow("unknown driver")
        << u"Driver={No Such Driver};Server=127.0.0.1;Database=Stock_Management;"_s
        << u"No Such Driver"_s << u"01000"_s << QString();
    QTest::newRow("empty string") << QString() << u"Data source name not found"_s << u"IM002"_s
                                  << QString();
    // The expected reason is built from the same user name as the connection string, so the two
    // have to change together. This is the one row that also checks the native code.
    QTest::newRow("FreeTDS: refused login")
        << morvik::test::freeTdsConnectionString(m_refusingServer->port(), u"clerk"_s)
        << TdsTestServer::refusal(u"clerk"_s) << u"42000"_s << u"18456"_s;
    QTest::newRow("FreeTDS: nothing listening")
        << morvik::test::freeTdsConnectionString(morvik::test::unusedPort) << u"Unable to connect"_s
        << u"08S01"_s << QString();
}

void DataAccessTest::connectionRefusals()
{
    QFETCH(QString, connectionString);
    QFETCH(QString, reason);
    QFETCH(QString, sqlState);
    QFETCH(QString, nativeCode);
    Connection connection;
    connection.setConnectionString(connectionString);
    // QFAIL returns from the function and throws nothing, so the catch below can't swallow it. The
    // message is checked for a fragment in either case, because drivers wrap it in text of their
    // own, while the SQLSTATE has to match exactly.
    try {
        connection.Open();
        QFAIL("the connection opened");
    } catch (const DatabaseError& error) {
        QVERIFY2(error.message().contains(reason, Qt::CaseInsensitive),
                 qPrintable(error.message()));
        QCOMPARE(error.sqlState(), sqlState);
        if (!nativeCode.isEmpty())
            QCOMPARE(error.nativeCode(), nativeCode.toInt());
    }
    // A refused login must not leave the connection half open: State() is what tells callers
    // whether it can be used.
    QCOMPARE(connection.State(), morvik::ObjectState::Closed);
}

void DataAccessTest::loginTimesOutOnASilentServer_data()
{
    addConnectionColumns();
    addConnectionRows("silent server", hasSessions);
}

void DataAccessTest::loginTimesOutOnASilentServer()
{
    QFETCH(int, driver);
    // Locals go in reverse order: first the connection, then the port override, then the server.
    // The connection attempt is thus finished before the server and the port it used disappear.
    SilentServer silent;
    std::optional<morvik::test::PortOverride> port;
    Connection connection;
    connection.setConnectionString(
        connectionStringAt(morvik::test::driverUnderTest(driver).driver, silent.port(), port));
    // Two seconds instead of the default 15 keep the test short. This limit is in seconds, while
    // elapsed() below counts milliseconds.
    connection.setConnectionTimeout(2);
    QElapsedTimer timer;
    timer.start();
    QVERIFY_THROWS_EXCEPTION(DatabaseError, connection.Open());
    // Without the timeout the attempt would wait for ever; allow for a slow machine.
    QVERIFY2(timer.elapsed() < 30'000, qPrintable(QString::number(timer.elapsed())));
}

void DataAccessTest::commandRunsInItsConnectionsSession_data()
{
    addConnectionColumns();
    addConnectionRows("session", hasSessions);
}

// Opens a connection of its own, because markLost() on the one from workingCommand() would take
// the session away from later tests.
void DataAccessTest::commandRunsInItsConnectionsSession()
{
    QFETCH(int, driver);
    QFETCH(QString, connectionString);
    const OdbcDriver kind = morvik::test::driverUnderTest(driver).driver;
    const std::unique_ptr<Connection> connection = openConnection(connectionString);
    Command command;
    command.setActiveConnection(connection.get());
    const QVariant first = sessionOf(command, kind);
    // Two queries in a row must report the same number, which shows that the command doesn't open
    // a session per statement.
    QCOMPARE(sessionOf(command, kind), first);

    // Opened again, the connection is another session, and the command follows it there.
    connection->markLost();
    // Open() throws on a connection that is still open, so markLost() has to come before it. The
    // command is not given the connection again.
    connection->Open();
    QVERIFY(sessionOf(command, kind) != first);
}

void DataAccessTest::commandsShareTheSessionOfTheirConnection_data()
{
    addConnectionColumns();
    QTest::addColumn<bool>("sameConnection");
    // The callback adds the values of the extra columns after those that addConnectionRows() fills
    // itself. They must follow the order and types of the addColumn() calls, which QTestData
    // checks.
    addConnectionRows("one connection", hasSessions, [](QTestData& row) { row << true; });
    addConnectionRows("two connections", hasSessions, [](QTestData& row) { row << false; });
}

void DataAccessTest::commandsShareTheSessionOfTheirConnection()
{
    QFETCH(int, driver);
    QFETCH(QString, connectionString);
    QFETCH(bool, sameConnection);
    const OdbcDriver kind = morvik::test::driverUnderTest(driver).driver;
    const std::unique_ptr<Connection> one = openConnection(connectionString);
    // Null for the row that uses one connection. Otherwise both stay open until the end of the
    // test, so the server can't hand the number of one session to the other.
    const std::unique_ptr<Connection> other =
        sameConnection ? nullptr : openConnection(connectionString);

    // Each command runs over the connection it is given, whatever its text.
    Command first;
    Command second;
    first.setActiveConnection(one.get());
    second.setActiveConnection(sameConnection ? one.get() : other.get());
    // One comparison covers both rows: with a shared connection the numbers must be equal, with
    // two connections they must differ.
    QCOMPARE(sessionOf(first, kind) == sessionOf(second, kind), sameConnection);
}

void DataAccessTest::commandFailures_data()
{
    addDriverColumns();
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("sqlState");

    // Picks the SQLSTATE that the driver gives for one and the same mistake. An unknown table, for
    // example, is 42P01 from PostgreSQL, 42S02 over TDS and the general HY000 from SQLite. There
    // is no default label, so a compiler can warn when a driver is added to the enum.
    const auto stateOf = [](OdbcDriver driver, const QString& postgres, const QString& tds) {
        switch (driver) {
        case OdbcDriver::PostgreSQL:
            return postgres;
        case OdbcDriver::FreeTds:
            return tds;
        case OdbcDriver::SQLite:
            break;
        }
        return u"HY000"_s;
    };
    // The misspelt keyword is the point of this row: the server has to reject the text itself.
    addDriverRows(
        "rejected text", [](OdbcDriver) { return u"SELEC 1"_s; },
        [&](QTestData& row, OdbcDriver driver) {
            row << true << u"syntax"_s << stateOf(driver, u"42601"_s, u"42000"_s);
        });
    addDriverRows(
        "unknown table", [](OdbcDriver) { return u"SELECT * FROM no_such_table"_s; },
        [&](QTestData& row, OdbcDriver driver) {
            row << true << u"no_such_table"_s << stateOf(driver, u"42P01"_s, u"42S02"_s);
        });
    // SQLite gives NULL for a division by zero; SQL Server fails after the rows before it.
    addDriverRows(
        "failure while fetching",
        [](OdbcDriver driver) {
            switch (driver) {
            case OdbcDriver::PostgreSQL:
                // For n = 1, 2, 3 the divisor is -2, -1, 0, so two rows give a value before the
                // third fails. The error thus belongs to the reading of rows, not to the parsing
                // of the text.
                return u"SELECT 1 / (n - 3) FROM generate_series(1, 5) AS n"_s;
            case OdbcDriver::FreeTds: {
                // Besides columns and rows, this answer carries an error number and a message,
                // which make it end in a failure after its two rows.
                morvik::test::tds::Result result{
                    {{QString(), morvik::test::tds::ResultColumn::Type::Integer}},
                    {{u"-1"_s}, {u"-2"_s}},
                    8134,
                    u"Divide by zero error encountered."_s};
                return answeredOnTds(u"SELECT 1 / (value - 3) FROM GENERATE_SERIES(1, 5)"_s,
                                     result);
            }
            case OdbcDriver::SQLite:
                break;
            }
            return QString();
        },
        [](QTestData& row, OdbcDriver driver) {
            // Both servers report the same SQLSTATE for this failure and differ just in wording.
            row << true
                << (driver == OdbcDriver::FreeTds ? u"Divide by zero"_s : u"division by zero"_s)
                << u"22012"_s;
        });
    // Refused before any statement exists.
    addDriverRows(
        "connection not open", [](OdbcDriver) { return u"SELECT 1"_s; },
        [](QTestData& row, OdbcDriver) { row << false << u"closed"_s << QString(); });
}

void DataAccessTest::commandFailures()
{
    QFETCH(int, driver);
    QFETCH(QString, query);
    QFETCH(bool, connected);
    QFETCH(QString, reason);
    QFETCH(QString, sqlState);
    // Stays closed for the whole test and is declared ahead of the command, so it outlives the
    // pointer the command holds to it.
    Connection closed;
    Command command;
    command.setActiveConnection(&closed);
    // The command made by workingCommand() is not used here. The call opens the driver's
    // connection if need be and sets m_connection, which this test's own command then takes over.
    if (connected) {
        workingCommand(driver);
        command.setActiveConnection(m_connection);
    }
    command.setCommandText(query);
    // Recordset::Open() both executes the text and reads the rows, so a failure in either step
    // ends up in the same catch.
    try {
        Recordset recordset;
        recordset.Open(command);
        QFAIL("the command ran");
    } catch (const DatabaseError& error) {
        QVERIFY2(error.message().contains(reason, Qt::CaseInsensitive),
                 qPrintable(error.message()));
        QCOMPARE(error.sqlState(), sqlState);
    }
    // The same command recovers once given a statement that works.
    workingCommand(driver);
    // For the row without a connection this is the first time the command gets an open one. An
    // exception from Execute() below would leave the slot and fail the test.
    command.setActiveConnection(m_connection);
    command.setCommandText(u"SELECT 1"_s);
    command.Execute();
}

// The query of the driver that gives `digits` as one value of SQL Server's `type` (decimal or
// numeric) with `precision` and `scale`; none for SQLite, which has no exact decimals.
std::function<QString(OdbcDriver)> decimalQuery(const QString& digits, quint8 precision,
                                                quint8 scale, const QString& type)
{
    // Captures by copy, since digits and type are references to arguments that may be gone when
    // the returned function is called.
    return [=](OdbcDriver driver) {
        using Type = morvik::test::tds::ResultColumn::Type;
        switch (driver) {
        case OdbcDriver::PostgreSQL:
            // Successive arg() calls fill the lowest-numbered place left, so the order is digits,
            // precision, scale: 12.25, 10 and 2 give SELECT 12.25::numeric(10, 2).
            return u"SELECT %1::numeric(%2, %3)"_s.arg(digits).arg(precision).arg(scale);
        case OdbcDriver::FreeTds:
            // The first arg() fills %1 and %2 together, the next two the precision and scale, as
            // in CAST(12.25 AS decimal(10, 2)). The digits also go into the answer, with a column
            // of the same precision and scale.
            return answeredOnTds(
                u"SELECT CAST(%1 AS %2(%3, %4))"_s.arg(digits, type).arg(precision).arg(scale),
                {{{QString(), Type::Decimal, precision, scale}}, {{digits}}});
        case OdbcDriver::SQLite:
            break;
        }
        return QString();
    };
}

// The numbers 1 to `last` as rows of the column n, for a FROM clause of the driver.
QString numbers(OdbcDriver driver, int last)
{
    if (driver == OdbcDriver::PostgreSQL)
        return u"generate_series(1, %1) AS n"_s.arg(last);
    // Starts at 1 and adds rows while n < last: for 3 it gives 1, 2 and 3, then stops because 3 <
    // 3 is false. FreeTDS would get this text as well, so callers answer that driver before they
    // come here.
    return u"(WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < %1) "
           "SELECT n FROM s)"_s.arg(last);
}

// SQL Server's text for the numbers 1 to `last` as n, with the label "row <n>" each; the TDS
// test server is given those rows as its answer.
QString numberedRowsOnTds(int last)
{
    const QString text = u"SELECT value AS n, CONCAT('row ', value) AS label "
                         "FROM GENERATE_SERIES(1, %1) ORDER BY n"_s.arg(last);
    using Type = morvik::test::tds::ResultColumn::Type;
    morvik::test::tds::Result result{{{u"n"_s, Type::Integer}, {u"label"_s, Type::Text}}, {}};
    // The rows are made here and not computed from the text, so a change to the SELECT or its
    // order needs the same change in this loop.
    for (int n = 1; n <= last; ++n)
        result.rows.append({QString::number(n), u"row "_s + QString::number(n)});
    return answeredOnTds(text, result);
}

namespace {

// One row per driver whose query gives `count` numbered rows, "n" and "row n", in order.
void addNumberedRows(int count)
{
    // Adds the driver columns itself, so a _data slot that calls this function must not add them
    // again.
    addDriverColumns();
    const QByteArray name = QByteArray::number(count) + " rows";
    addDriverRows(name.constData(), [count](OdbcDriver driver) {
        if (driver == OdbcDriver::FreeTds)
            return numberedRowsOnTds(count);
        // The || operator turns the integer n into text in PostgreSQL and in SQLite, which lets
        // the two share one SELECT and differ in the FROM clause alone.
        return u"SELECT n, 'row ' || n AS label FROM "_s + numbers(driver, count) +
               u" ORDER BY n"_s;
    });
}

} // namespace

void DataAccessTest::recordsetHoldsAllRows_data()
{
    addNumberedRows(1000);
}

void DataAccessTest::recordsetHoldsAllRows()
{
    QFETCH(int, driver);
    QFETCH(QString, query);
    Recordset rows = openRows(workingCommand(driver), query);
    QCOMPARE(rows.State(), morvik::ObjectState::Open);
    // The count is right before the first move, because opening the set has already read all of
    // its rows.
    QCOMPARE(rows.RecordCount(), 1000);
    QCOMPARE(rows.Fields().Count(), 2);
    QCOMPARE(rows.Fields().Item(0).Name(), u"n"_s);
    QCOMPARE(rows.Fields().Item(1).Name(), u"label"_s);

    int seen = 0;
    // Comparing n with a running count finds a lost row, a repeated one and a wrong order alike.
    for (; !rows.Eof(); rows.MoveNext()) {
        ++seen;
        QCOMPARE(rows.Fields().Item(0).Value().toInt(), seen);
    }
    QCOMPARE(seen, 1000);
    // Going back from the end works because the rows are held in memory, not read once and
    // dropped.
    rows.MoveFirst();
    QCOMPARE(rows.Fields().Item(1).Value().toString(), u"row 1"_s);
}

void DataAccessTest::recordsetKeepsNullApartFromEmptyText_data()
{
    addDriverColumns();
    // In PostgreSQL the casts settle the type of both columns as text; the other two drivers take
    // the bare literals.
    addDriverRows("NULL and ''", [](OdbcDriver driver) {
        return driver == OdbcDriver::PostgreSQL ? u"SELECT NULL::text, ''::text"_s
                                                : u"SELECT NULL, ''"_s;
    });
}

void DataAccessTest::recordsetKeepsNullApartFromEmptyText()
{
    QFETCH(int, driver);
    QFETCH(QString, query);
    Recordset rows = openRows(workingCommand(driver), query);
    QVERIFY(rows.Fields().Item(0).Value().isNull());
    const QVariant empty = rows.Fields().Item(1).Value();
    QVERIFY(!empty.isNull());
    // QString treats null and empty as equal, so this line just shows that there is no text. The
    // difference between NULL and '' rests on the two isNull() checks above.
    QCOMPARE(empty.toString(), QString());
}

void DataAccessTest::recordsetRefusesWhatIsNotThere_data()
{
    addDriverColumns();
    addDriverRows("one row", [](OdbcDriver) { return u"SELECT 1 AS only"_s; });
}

void DataAccessTest::recordsetRefusesWhatIsNotThere()
{
    QFETCH(int, driver);
    QFETCH(QString, query);
    Recordset closed;
    QVERIFY_THROWS_EXCEPTION(DatabaseError, closed.Eof());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, closed.RecordCount());

    Recordset rows = openRows(workingCommand(driver), query);
    // With one column, 0 is the valid index, and both neighbours of it must be refused.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, rows.Fields().Item(1));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, rows.Fields().Item(-1));
    // Moving off the last row is allowed and leads to Eof. From there on no row is current, so
    // reading a value or moving again throws.
    rows.MoveNext();
    QVERIFY(rows.Eof());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, rows.Fields().Item(0).Value());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, rows.MoveNext());
}

void DataAccessTest::statementWithoutRowsLeavesTheSetClosed_data()
{
    addDriverColumns();
    addDriverRows("a setting", [](OdbcDriver driver) {
        // The setting is changed on the connection that workingCommand() shares, so it has to be
        // one whose value no later test depends on.
        switch (driver) {
        case OdbcDriver::PostgreSQL:
            return u"SET application_name = 'morvik-test'"_s;
        case OdbcDriver::SQLite:
            return u"PRAGMA cache_size = 2000"_s;
        case OdbcDriver::FreeTds:
            return u"SET NOCOUNT ON"_s;
        }
        return QString();
    });
}

void DataAccessTest::statementWithoutRowsLeavesTheSetClosed()
{
    QFETCH(int, driver);
    QFETCH(QString, query);
    Recordset rows = openRows(workingCommand(driver), query);
    // A statement without rows is no error: opening the set succeeds and leaves it closed, which
    // callers can test through State().
    QCOMPARE(rows.State(), morvik::ObjectState::Closed);
}

void DataAccessTest::valuesKeepTheirKindAndLength_data()
{
    using Type = morvik::test::tds::ResultColumn::Type;
    addDriverColumns();
    QTest::addColumn<QVariant>("expected");

    // The returned function keeps a copy of the value, as the argument is often a temporary that
    // is gone after the call.
    const auto expect = [](const QVariant& value) {
        return [value](QTestData& row, OdbcDriver) {
            row << value;
        };
    };
    // For checks that run on PostgreSQL alone: the other drivers get an empty text, which stands
    // for no query.
    const auto postgres = [](const QString& sql) {
        return [sql](OdbcDriver driver) {
            return driver == OdbcDriver::PostgreSQL ? sql : QString();
        };
    };
    // Bound buffers hold 512 UTF-16 units of text; longer values are read again whole.
    for (const int length : {511, 512, 513, 4096, 100'000}) {
        // The first three lengths lie just below, at and just above the buffer's size; the others
        // are far beyond it. The pointer from qPrintable() lives until the end of this full
        // expression, so it is good for the whole call.
        addDriverRows(
            qPrintable(u"%1 characters"_s.arg(length)),
            [length](OdbcDriver driver) {
                if (driver == OdbcDriver::FreeTds)
                    return answeredOnTds(
                        u"SELECT REPLICATE(CAST('x' AS nvarchar(max)), %1)"_s.arg(length),
                        {{{QString(), Type::LongText}}, {{QString(length, u'x')}}});
                return u"SELECT "_s + morvik::test::repeatedText(driver, u'x', length);
            },
            expect(QString(length, u'x')));
    }
    addDriverRows(
        "beyond the BMP",
        [](OdbcDriver driver) {
            switch (driver) {
            case OdbcDriver::PostgreSQL:
                // U+1F600 is 128512 in decimal and takes two UTF-16 units, D83D and DE00. The
                // value is therefore three characters for varchar(3) but four units in the buffer,
                // and code that took one for the other would lose the final b.
                return u"SELECT ('a' || chr(128512) || 'b')::varchar(3)"_s;
            case OdbcDriver::SQLite:
                return u"SELECT 'a' || char(128512) || 'b'"_s;
            case OdbcDriver::FreeTds:
                break;
            }
            return answeredOnTds(u"SELECT N'a' + NCHAR(0xD83D) + NCHAR(0xDE00) + N'b'"_s,
                                 {{{QString(), Type::Text}}, {{u"a\U0001F600b"_s}}});
        },
        expect(u"a\U0001F600b"_s));
    addDriverRows(
        "bytes",
        [](OdbcDriver driver) {
            switch (driver) {
            case OdbcDriver::PostgreSQL:
                return u"SELECT decode(repeat('00', 3000), 'hex')"_s;
            case OdbcDriver::SQLite:
                return u"SELECT zeroblob(3000)"_s;
            case OdbcDriver::FreeTds:
                break;
            }
            // The answer holds bytes as hexadecimal text, so 3000 bytes become 6000 digits. A
            // value of zero bytes also shows that the length comes from the driver, not from a
            // search for a terminator.
            return answeredOnTds(
                u"SELECT CAST(REPLICATE(CAST(0x00 AS varbinary(max)), 3000) AS varbinary(max))"_s,
                {{{QString(), Type::Bytes}},
                 {{QString::fromLatin1(QByteArray(3000, '\0').toHex())}}});
        },
        expect(QByteArray(3000, '\0')));
    // The column is 32 bits wide and this is the largest value it holds, yet the value is expected
    // as qlonglong, the same kind as for a bigint. The test compares the type too.
    addDriverRows(
        "integer", [](OdbcDriver) { return u"SELECT 2147483647"_s; },
        expect(qlonglong{2147483647}));
    // This is one above the smallest 64-bit value. The smallest itself can't be written as a plain
    // C++ literal, because its digits are read without the sign and don't fit.
    addDriverRows(
        "bigint",
        [](OdbcDriver driver) {
            if (driver == OdbcDriver::FreeTds)
                return answeredOnTds(
                    u"SELECT CAST(-9223372036854775807 AS bigint)"_s,
                    {{{QString(), Type::BigInteger}}, {{u"-9223372036854775807"_s}}});
            return driver == OdbcDriver::PostgreSQL ? u"SELECT -9223372036854775807"_s : QString();
        },
        expect(qlonglong{-9223372036854775807}));
    // DECIMAL and NUMERIC come as their exact digits, more than a double holds.
    const auto decimal = [](const QString& digits, quint8 precision, quint8 scale) {
        return decimalQuery(digits, precision, scale, u"decimal"_s);
    };
    addDriverRows("numeric", decimal(u"12.25"_s, 10, 2), expect(u"12.25"_s));
    // 9007199254740993 is 2^53 + 1. A double would round it to 9007199254740992, so this row fails
    // if the value passes through one.
    addDriverRows("numeric beyond 2^53", decimal(u"9007199254740993"_s, 19, 0),
                  expect(u"9007199254740993"_s));
    addDriverRows("numeric with 19 digits", decimal(u"12345678901234567.89"_s, 19, 2),
                  expect(u"12345678901234567.89"_s));
    addDriverRows("numeric of 38 nines", decimal(QString(38, u'9'), 38, 0),
                  expect(QString(38, u'9')));
    // The column has scale 2 and stores -0.50; the value keeps its sign and loses the trailing
    // zero.
    addDriverRows("negative numeric with a trailing zero", decimal(u"-0.50"_s, 5, 2),
                  expect(u"-0.5"_s));
    addDriverRows(
        "double",
        [](OdbcDriver driver) {
            switch (driver) {
            case OdbcDriver::PostgreSQL:
                // PostgreSQL reads a plain 0.5e-3 as numeric, which would come as digits in text.
                // The cast makes it a double.
                return u"SELECT 0.5e-3::float8"_s;
            case OdbcDriver::FreeTds:
                return answeredOnTds(u"SELECT 0.5e-3"_s,
                                     {{{QString(), Type::Float}}, {{u"0.0005"_s}}});
            case OdbcDriver::SQLite:
                break;
            }
            return u"SELECT 0.5e-3"_s;
        },
        expect(0.0005));
    // A real stays a float. Widened to double, 0.1f would be about 0.1000000015, and the
    // comparison of types would fail as well.
    addDriverRows("real", postgres(u"SELECT 0.1::real"_s), expect(0.1f));
    addDriverRows("date", postgres(u"SELECT DATE '2006-01-02'"_s), expect(QDate(2006, 1, 2)));
    addDriverRows("time", postgres(u"SELECT TIME '15:04:05'"_s), expect(QTime(15, 4, 5)));
    // A timestamp keeps its fields as stored, in a QDateTime of UTC.
    addDriverRows("timestamp", postgres(u"SELECT TIMESTAMP '2006-01-02 15:04:05.678'"_s),
                  expect(QDateTime(QDate(2006, 1, 2), QTime(15, 4, 5, 678), Qt::UTC)));
    addDriverRows(
        "datetime",
        [](OdbcDriver driver) {
            return driver == OdbcDriver::FreeTds
                       ? answeredOnTds(
                             u"SELECT CAST('2006-01-02T15:04:05' AS datetime)"_s,
                             {{{QString(), Type::DateTime}}, {{u"2006-01-02 15:04:05"_s}}})
                       : QString();
        },
        expect(QDateTime(QDate(2006, 1, 2), QTime(15, 4, 5), Qt::UTC)));
}

namespace {

// The process's local time zone is `zone` while it lives.
class LocalZone {
public:
    // Whether TZ was set is kept apart from its value, because qgetenv() gives an empty array for
    // an unset variable and an empty TZ is not the same as none. Both are read before qputenv()
    // overwrites the variable. The C library picks up the change through tzset().
    explicit LocalZone(const char* zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_before(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        ::tzset();
    }
    // Puts back the earlier value, or removes the variable if there was none, and then has the C
    // library read it again. As this happens in the destructor, it also works when a failed check
    // returns early.
    ~LocalZone()
    {
        if (m_had)
            qputenv("TZ", m_before);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    // A copy would restore the zone a second time, at the end of its own life, so copying is ruled
    // out.
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    bool m_had;
    QByteArray m_before;
};

} // namespace

void DataAccessTest::valuesShowAsStored_data()
{
    using Type = morvik::test::tds::ResultColumn::Type;
    addDriverColumns();
    QTest::addColumn<QString>("expected");
    const auto show = [](const QString& text) {
        return [text](QTestData& row, OdbcDriver) {
            row << text;
        };
    };
    // Berlin's clock skips 02:00-03:00 on 2024-03-31 and goes through it twice on 2024-10-27.
    const auto timestamp = [](const QString& stamp) {
        // The stamp goes into the text of the query and, for FreeTDS, into the answer as well, so
        // both name the same time.
        return [=](OdbcDriver driver) {
            switch (driver) {
            case OdbcDriver::PostgreSQL:
                return u"SELECT TIMESTAMP '%1'"_s.arg(stamp);
            case OdbcDriver::FreeTds:
                return answeredOnTds(u"SELECT CAST('%1' AS datetime)"_s.arg(stamp),
                                     {{{QString(), Type::DateTime}}, {{stamp}}});
            case OdbcDriver::SQLite:
                break;
            }
            return QString();
        };
    };
    // 02:30 doesn't exist in Berlin on that day. Converted through local time it would turn into
    // another hour, so the expected text shows that the stored fields are used as they are.
    addDriverRows("timestamp the clock skips", timestamp(u"2024-03-31 02:30:00"_s),
                  show(u"3/31/24 2:30 AM"_s));
    addDriverRows("timestamp the clock goes through twice", timestamp(u"2024-10-27 02:30:00"_s),
                  show(u"10/27/24 2:30 AM"_s));
    // The text has no seconds, and they are cut off, not rounded: 01:59:59 shows as 1:59, not
    // 2:00.
    addDriverRows("timestamp before the change", timestamp(u"2024-03-31 01:59:59"_s),
                  show(u"3/31/24 1:59 AM"_s));
    // Uses the type name numeric, where valuesKeepTheirKindAndLength_data() uses decimal, so both
    // names are covered.
    const auto decimal = [](const QString& digits, quint8 precision, quint8 scale) {
        return decimalQuery(digits, precision, scale, u"numeric"_s);
    };
    // Every digit, in the form of the other numbers: no trailing zeros, no exponent.
    addDriverRows("38 nines", decimal(QString(38, u'9'), 38, 0), show(QString(38, u'9')));
    // The scale is 37 and the precision 38, so the zero before the point is the remaining digit.
    addDriverRows("fraction of 38 digits", decimal(u"0."_s + QString(37, u'1'), 38, 37),
                  show(u"0."_s + QString(37, u'1')));
    addDriverRows("trailing zeros", decimal(u"2.50"_s, 10, 2), show(u"2.5"_s));
    addDriverRows("whole value", decimal(u"123.00"_s, 10, 2), show(u"123"_s));
    // Dropping the trailing zeros must take the sign along: -0.00 shows as 0, not as -0.
    addDriverRows("negative zero", decimal(u"-0.00"_s, 10, 2), show(u"0"_s));
    addDriverRows("small fraction", decimal(u"0.0001"_s, 10, 4), show(u"0.0001"_s));
}

void DataAccessTest::valuesShowAsStored()
{
    QFETCH(int, driver);
    QFETCH(QString, query);
    QFETCH(QString, expected);
    // Set before the rows are read and kept until the text is made, so both steps run under a zone
    // with clock changes.
    const LocalZone berlin("Europe/Berlin");
    Recordset rows = openRows(workingCommand(driver), query);
    QCOMPARE(morvik::cellText(rows.Column(0), rows.CurrentRow()), expected);
}

void DataAccessTest::valuesKeepTheirKindAndLength()
{
    QFETCH(int, driver);
    QFETCH(QString, query);
    QFETCH(QVariant, expected);
    Recordset rows = openRows(workingCommand(driver), query);
    const QVariant value = rows.Fields().Item(0).Value();
    // Checked on its own because QVariant can find numbers of different types equal: an int 42 and
    // a qlonglong 42 would pass the comparison of values alone.
    QCOMPARE(value.metaType(), expected.metaType());
    QCOMPARE(value, expected);
}

void DataAccessTest::boundValuesReachTheDriverWhole_data()
{
    addDriverColumns();
    QTest::addColumn<QVariant>("value");
    const auto bind = [](const QVariant& value) {
        return [value](QTestData& row, OdbcDriver) {
            row << value;
        };
    };
    // The marker stands alone in the SELECT, so nothing else in the text says what type the value
    // has.
    const auto select = [](OdbcDriver) {
        return u"SELECT ?"_s;
    };
    // The apostrophe would end a literal if the value were pasted into the text. The first symbol
    // takes one UTF-16 unit and the second takes two, so a length counted in characters would be
    // one short.
    addDriverRows("text beyond Latin-1", select, bind(u"o'brien \u263A \U0001F600"_s));
    addDriverRows("long text", select, bind(QString(20'000, u'z')));
    addDriverRows("empty text", select, bind(QString(u""_s)));
    addDriverRows("whole number", select, bind(42));
}

void DataAccessTest::boundValuesReachTheDriverWhole()
{
    QFETCH(int, driver);
    QFETCH(QString, query);
    QFETCH(QVariant, value);
    Command& command = workingCommand(driver);
    // The value has to be appended before openRows(), which executes the statement at once.
    command.appendParameter(value);
    const QVariant back = openRows(command, query).Fields().Item(0).Value();
    QVERIFY(!back.isNull());
    // Compared as text, since a bare marker may come back as another type than the one that was
    // bound.
    QCOMPARE(back.toString(), value.toString());
}

// SQL Server's text for the rows that rowsAcrossBlocks reads, `last` of them; the TDS test
// server is given those rows as its answer.
QString mixedRowsOnTds(int last)
{
    // The order of the cases matters: 2331 is a multiple of both 7 and 333 and has to be NULL. The
    // loop below and the checks in rowsAcrossBlocks() test 7 first for the same reason.
    const QString text =
        u"SELECT value, CASE WHEN value % 7 = 0 THEN NULL WHEN value % 333 = 0 THEN "
        "REPLICATE(CAST('y' AS nvarchar(max)), 600 + value) ELSE CONCAT('row ', value) END, "
        "CONCAT('after ', value) FROM GENERATE_SERIES(1, %1) ORDER BY value"_s.arg(last);
    using Type = morvik::test::tds::ResultColumn::Type;
    morvik::test::tds::Result result{
        {{u"value"_s, Type::Integer}, {QString(), Type::LongText}, {QString(), Type::Text}}, {}};
    for (int n = 1; n <= last; ++n) {
        // A null QString stands for NULL in the answer. So 7 gives NULL, 333 gives 933 letters and
        // 334 gives "row 334". The long values all exceed the 512 units of a bound buffer.
        const QString label = n % 7 == 0     ? QString()
                              : n % 333 == 0 ? QString(600 + n, u'y')
                                             : u"row "_s + QString::number(n);
        result.rows.append({QString::number(n), label, u"after "_s + QString::number(n)});
    }
    return answeredOnTds(text, result);
}

void DataAccessTest::rowsAcrossBlocks_data()
{
    addDriverColumns();
    // Rows come a block at a time: long values and NULLs on either side of a block's end, and
    // a column after the long one (which a driver without SQLGetData on bound columns reads
    // by SQLGetData too).
    addDriverRows("2,500 rows", [](OdbcDriver driver) {
        if (driver == OdbcDriver::FreeTds)
            return mixedRowsOnTds(2500);
        // SQLite gets its repeated letter in a roundabout way: hex(zeroblob(k)) is k pairs of 00,
        // and replacing each pair with y leaves k letters. For n = 333 that is 933, the same as
        // repeat() gives in PostgreSQL.
        return u"SELECT n, CASE WHEN n % 7 = 0 THEN NULL WHEN n % 333 = 0 THEN "_s +
               (driver == OdbcDriver::PostgreSQL
                    ? u"repeat('y', 600 + n)"_s
                    : u"replace(hex(zeroblob(600 + n)), '00', 'y')"_s) +
               u" ELSE 'row ' || n END, 'after ' || n FROM "_s + numbers(driver, 2500) +
               u" ORDER BY n"_s;
    });
}

void DataAccessTest::rowsAcrossBlocks()
{
    QFETCH(int, driver);
    QFETCH(QString, query);
    Recordset rows = openRows(workingCommand(driver), query);
    QCOMPARE(rows.RecordCount(), 2500);
    // Checks the three columns of a row together, so a long or NULL value that shifted its
    // neighbours or the rows after it would show at once.
    for (int n = 1; !rows.Eof(); ++n, rows.MoveNext()) {
        QCOMPARE(rows.Fields().Item(0).Value().toInt(), n);
        const QVariant text = rows.Fields().Item(1).Value();
        if (n % 7 == 0)
            QVERIFY(text.isNull());
        else if (n % 333 == 0)
            QCOMPARE(text.toString(), QString(600 + n, u'y'));
        else
            QCOMPARE(text.toString(), u"row "_s + QString::number(n));
        QCOMPARE(rows.Fields().Item(2).Value().toString(), u"after "_s + QString::number(n));
    }
}

void DataAccessTest::driverReadsRowsThroughAServerCursor()
{
    // With psqlODBC's whole-result cache off, rows not yet read wait in a cursor of the
    // session, where the session's own count of open cursors sees it (the count's own query
    // runs in a cursor too).
    workingCommand(0);
    // pg_cursors lists the cursors of the session that asks, so the count has to run over the same
    // connection as the unread statement.
    const auto openCursors = [this] {
        return openRows(*m_command, u"SELECT count(*) FROM pg_cursors"_s)
            .Fields()
            .Item(0)
            .Value()
            .toInt();
    };
    // Uses Statement directly, because opening a Recordset would read all the rows and leave
    // nothing waiting in the cursor.
    morvik::Statement unread(*m_connection);
    unread.prepare(u"SELECT generate_series(1, 100000)"_s);
    unread.execute({});
    const int whileUnread = openCursors();
    unread.closeCursor();
    // The count's own cursor is in both numbers and drops out of the difference. With the unread
    // statement open the count is 2, after closeCursor() it is 1, which leaves 1.
    QCOMPARE(whileUnread - openCursors(), 1);
}

void DataAccessTest::preparedLookupFindsItsRows_data()
{
    addDriverColumns();
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("id"); // -1: no row

    // The login's lookup: the servers of psqlODBC and FreeTDS hold these users in tbl_user.
    const auto lookup = [](OdbcDriver driver) {
        return driver == OdbcDriver::SQLite
                   ? QString()
                   : u"SELECT * FROM tbl_user WHERE user_name = ? AND user_password = ?"_s;
    };
    const auto user = [](const QString& name, const QString& password, int id) {
        return [=](QTestData& row, OdbcDriver) {
            row << name << password << id;
        };
    };
    addDriverRows("known user", lookup, user(u"test"_s, u"secret"_s, 1));
    addDriverRows("quotes", lookup, user(u"o'brien"_s, u"it's"_s, 2));
    // Semicolons and braces have a meaning in ODBC connection strings and escapes; in a bound
    // value they must be plain characters.
    addDriverRows("semicolons and braces", lookup, user(u"semi;colon -- dash"_s, u"a=b;{c}"_s, 4));
    addDriverRows("closing brace and a comment", lookup,
                  user(u"\"double\" {brace"_s, u"}; DROP TABLE tbl_user; --"_s, 5));
    // Differs from the stored password in the case of one letter, so the lookup must tell upper
    // from lower case.
    addDriverRows("wrong password", lookup, user(u"test"_s, u"Secret"_s, -1));
    addDriverRows("quote and comment stay values", lookup,
                  user(u"test' --"_s, u"x' OR '1'='1"_s, -1));
    addDriverRows("long text", lookup, user(QString(20'000, u'z'), u"x"_s, -1));
    // Only the TDS test server has a user beyond Latin-1.
    addDriverRows(
        "beyond Latin-1",
        [&lookup](OdbcDriver driver) {
            return driver == OdbcDriver::FreeTds ? lookup(driver) : QString();
        },
        user(u"Jürgen Ødegård"_s, u"pässwörd€\U0001D11E"_s, 8));
}

void DataAccessTest::preparedLookupFindsItsRows()
{
    QFETCH(int, driver);
    QFETCH(QString, query);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, id);
    Command& command = workingCommand(driver);
    command.appendParameter(user);
    command.appendParameter(password);
    Recordset rows = openRows(command, query);

    // These three checks hold for the rows without a match too: a query that finds nothing still
    // opens a set with its columns, unlike a statement that has no result.
    QCOMPARE(rows.State(), morvik::ObjectState::Open);
    QCOMPARE(rows.Fields().Count(), 3);
    QCOMPARE(rows.Fields().Item(1).Name(), u"user_name"_s);
    QCOMPARE(rows.RecordCount(), id < 0 ? 0 : 1);
    // An empty set is at its end from the start, with no move needed.
    QCOMPARE(rows.Eof(), id < 0);
    if (id >= 0) {
        QCOMPARE(rows.Fields().Item(0).Value().toInt(), id);
        QCOMPARE(rows.Fields().Item(1).Value().toString(), user);
        QCOMPARE(rows.Fields().Item(2).Value().toString(), password);
        rows.MoveNext();
        QVERIFY(rows.Eof());
    }
    // The server is shared by all rows of the table, so the lookup of this row is the last in its
    // list. It must be read before the second query below, which adds one with other values.
    if (morvik::test::driverUnderTest(driver).driver == OdbcDriver::FreeTds) {
        // The server saw the values whole, as they were bound.
        const auto lookups = morvik::test::tdsTestServer().lookups();
        QVERIFY(!lookups.isEmpty());
        QCOMPARE(lookups.last().values, (QStringList{user, password}));
    }

    // The same prepared text serves the next execution with other values.
    command.clearParameters();
    // Without the clearing above, these two would be added to the old values and make four
    // parameters for two markers.
    command.appendParameter(u"test"_s);
    command.appendParameter(u"secret"_s);
    Recordset next = openRows(command, query);
    QCOMPARE(next.RecordCount(), 1);
    QCOMPARE(next.Fields().Item(0).Value().toInt(), 1);
}

void DataAccessTest::connectionServesAnotherThread_data()
{
    addDriverColumns();
    addDriverRows("a worker", [](OdbcDriver) { return u"SELECT 'from a worker'"_s; });
}

void DataAccessTest::connectionServesAnotherThread()
{
    QFETCH(int, driver);
    QFETCH(QString, query);
    // Made on this thread, used on another, read back here: no handle is bound to a thread.
    workingCommand(driver);
    // Optional, so that the set can be made on the worker and stay empty if that fails.
    std::optional<Recordset> rows;
    QString problem;
    std::thread worker([&] {
        try {
            // The exception has to be caught inside the thread, since one that left its function
            // would end the whole program. The message is carried out for the check below.
            rows.emplace(openRows(*m_command, query));
        } catch (const DatabaseError& error) {
            problem = error.message();
        }
    });
    // Joining makes what the worker wrote visible here, so rows and problem need no lock.
    worker.join();
    // Comes before rows is used: after a failure the optional is empty and must not be
    // dereferenced.
    QCOMPARE(problem, QString());
    QCOMPARE(rows->Fields().Item(0).Value().toString(), u"from a worker"_s);
}

void DataAccessTest::runningStatementStops_data()
{
    addDriverColumns();
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("reason");
    // Ten minutes on both servers, so a statement that ends within the test was stopped and didn't
    // just finish.
    const auto sleeping = [](OdbcDriver driver) {
        switch (driver) {
        case OdbcDriver::PostgreSQL:
            return u"SELECT pg_sleep(600)"_s;
        case OdbcDriver::FreeTds:
            return u"WAITFOR DELAY '00:10:00'"_s;
        case OdbcDriver::SQLite:
            break;
        }
        return QString();
    };
    const auto stopped = [](bool cancelled) {
        // The expected fragments differ by driver: with PostgreSQL the message gives the reason
        // for the stop, while with FreeTDS it names the cancel or the timeout directly.
        return [cancelled](QTestData& row, OdbcDriver driver) {
            if (driver == OdbcDriver::PostgreSQL)
                row << cancelled << (cancelled ? u"user request"_s : u"statement timeout"_s);
            else
                row << cancelled
                    << (cancelled ? u"Operation was cancelled"_s : u"Timeout expired"_s);
        };
    };
    addDriverRows("cancelled from another thread", sleeping, stopped(true));
    addDriverRows("query timeout", sleeping, stopped(false));
}

void DataAccessTest::runningStatementStops()
{
    QFETCH(int, driver);
    QFETCH(QString, query);
    QFETCH(bool, cancelled);
    QFETCH(QString, reason);
    Command& command = workingCommand(driver);
    command.setCommandText(query);
    if (!cancelled)
        command.setCommandTimeout(1);
    std::mutex mutex;
    std::condition_variable changed;
    // Shared with the canceller thread, so it is read and written under the mutex.
    bool done = false;
    std::thread canceller;
    if (cancelled) {
        canceller = std::thread([&] {
            // wait_for() lets go of the lock while it waits and returns the value of done, so a
            // cancel goes out after each 200 ms in which the statement hasn't ended. It is
            // repeated because a cancel that comes before the statement runs may have no effect.
            // Cancel() is called with the lock held.
            std::unique_lock lock(mutex);
            // Until the statement is seen running, or has failed on its own.
            while (!changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return done; }))
                command.Cancel();
        });
    }
    // Stays empty if nothing is thrown, and then the check for the reason fails.
    QString message;
    try {
        command.Execute();
    } catch (const DatabaseError& error) {
        message = error.message();
    }
    {
        // Waits for a Cancel() in progress, and once done is true no other can follow. Without
        // this order a late cancel could hit the SELECT 1 at the end.
        const std::lock_guard lock(mutex);
        done = true;
    }
    // Wakes the canceller at once, so it doesn't sit out the rest of its 200 ms.
    changed.notify_all();
    // Joined before the check below, which returns from the function on failure: destroying a
    // thread that can still be joined ends the program. Without a cancel the thread was never
    // started and isn't joinable.
    if (canceller.joinable())
        canceller.join();
    QVERIFY2(message.contains(reason), qPrintable(message));
    // The statement and its connection go on serving.
    command.setCommandTimeout(0);
    // The limit is back at 0, which means none in ODBC, so the one second from the timeout row
    // doesn't apply to this query.
    QCOMPARE(openRows(command, u"SELECT 1"_s).Fields().Item(0).Value().toInt(), 1);
}

void DataAccessTest::cancelStopsTheFetchOfTheRows_data()
{
    addNumberedRows(5000);
}

void DataAccessTest::cancelStopsTheFetchOfTheRows()
{
    QFETCH(int, driver);
    QFETCH(QString, query);
    Command& command = workingCommand(driver);
    command.setCommandText(query);
    // Executes the query but reads no rows, which leaves the fetch to be started by hand. The
    // statement belongs to the command, so the reference must not outlive it.
    morvik::Statement& statement = command.ExecuteForRows();
    // Described before the cancel, so that the fetch is the first step to meet it.
    const std::vector<morvik::ColumnDescription> described = statement.describeColumns();
    // The execution is over: a cancel now stops the fetch before its first block, with the
    // SQLSTATE of a cancel, whatever the driver and the driver manager make of SQLCancel.
    command.Cancel();
    std::vector<morvik::ColumnValues> columns;
    // Stays empty when fetchAll() finishes normally, so an ignored cancel fails the comparison
    // below.
    QString state;
    try {
        statement.fetchAll(described, columns);
    } catch (const DatabaseError& error) {
        state = error.sqlState();
    }
    QCOMPARE(state, u"HY008"_s);
    // The columns have been set up although no row was read: two of them, both of length zero. The
    // size is compared first because front() needs at least one element.
    QCOMPARE(columns.size(), described.size());
    QCOMPARE(columns.front().size(), 0);
    // The statement and its connection go on serving.
    QCOMPARE(openRows(command, u"SELECT 1"_s).Fields().Item(0).Value().toInt(), 1);
}

// Makes a main() with a QCoreApplication, so the tests run without a display. The .moc include
// below is needed because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(DataAccessTest)
#include "tst_dataaccess.moc"
