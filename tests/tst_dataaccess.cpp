#include "Command.h"
#include "Connection.h"
#include "ConnectionString.h"
#include "DatabaseError.h"
#include "PortOverride.h"
#include "Recordset.h"
#include "SilentServer.h"
#include "Statement.h"
#include "TestServer.h"

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;
using morvik::Command;
using morvik::Connection;
using morvik::DatabaseError;
using morvik::Recordset;
using morvik::test::SilentServer;

namespace {

QString workingConnectionString()
{
    return morvik::composeConnectionString(morvik::test::workingSettings());
}

std::unique_ptr<Connection> openConnection(const QString& connectionString)
{
    auto connection = std::make_unique<Connection>();
    connection->setConnectionString(connectionString);
    connection->Open();
    return connection;
}

Recordset openRows(Command& command, const QString& query)
{
    command.setCommandText(query);
    Recordset recordset;
    recordset.Open(command);
    return recordset;
}

QVariant sessionOf(Command& command)
{
    return openRows(command, u"SELECT pg_backend_pid()"_s).Fields().Item(0).Value();
}

} // namespace

class DataAccessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void connectionOpensAndCloses();
    void connectionRefusals_data();
    void connectionRefusals();
    void loginTimesOutOnASilentServer();

    void commandRunsInItsConnectionsSession();
    void commandsShareTheSessionOfTheirConnection_data();
    void commandsShareTheSessionOfTheirConnection();
    void commandFailures_data();
    void commandFailures();

    void recordsetHoldsAllRows();
    void recordsetKeepsNullApartFromEmptyText();
    void recordsetRefusesWhatIsNotThere();
    void statementWithoutRowsLeavesTheSetClosed();
    void valuesKeepTheirKindAndLength_data();
    void valuesKeepTheirKindAndLength();
    void rowsAcrossBlocks();
    void driverReadsRowsThroughAServerCursor();

    void connectionServesAnotherThread();
    void runningStatementStops_data();
    void runningStatementStops();

private:
    // The command's connection, for the tests of commands and result sets.
    Command& workingCommand();
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<Command> m_command;
};

Command& DataAccessTest::workingCommand()
{
    if (!m_connection)
        m_connection = openConnection(workingConnectionString());
    m_command = std::make_unique<Command>();
    m_command->setActiveConnection(m_connection.get());
    return *m_command;
}

void DataAccessTest::initTestCase()
{
    try {
        morvik::test::testServer();
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
}

void DataAccessTest::connectionOpensAndCloses()
{
    Connection connection;
    QCOMPARE(connection.State(), morvik::ObjectState::Closed);
    QVERIFY(connection.ConnectionString().isEmpty());
    QCOMPARE(connection.ConnectionTimeout(), 15);
    connection.setConnectionString(workingConnectionString());
    connection.Open();
    QCOMPARE(connection.State(), morvik::ObjectState::Open);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, connection.Open());
}

void DataAccessTest::connectionRefusals_data()
{
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("sqlState");

    // The driver's and the driver manager's diagnosis of a failed login, SQLSTATE included.
    const morvik::test::TestServer& server = morvik::test::testServer();
    QTest::newRow("unknown database")
        << u"Driver={SQL Server};Server=127.0.0.1;Database=No_Such_Database;Uid=%1;Pwd=%2;"_s.arg(
               server.user, server.password)
        << u"does not exist"_s << u"08001"_s;
    QTest::newRow("wrong password")
        << u"Driver={SQL Server};Server=127.0.0.1;Database=Stock_Management;Uid=%1;Pwd=x;"_s.arg(
               server.user)
        << u"password authentication failed"_s << u"08001"_s;
    QTest::newRow("unknown driver")
        << u"Driver={No Such Driver};Server=127.0.0.1;Database=Stock_Management;"_s
        << u"No Such Driver"_s << u"01000"_s;
    QTest::newRow("empty string") << QString() << u"Data source name not found"_s << u"IM002"_s;
}

void DataAccessTest::connectionRefusals()
{
    QFETCH(QString, connectionString);
    QFETCH(QString, reason);
    QFETCH(QString, sqlState);
    Connection connection;
    connection.setConnectionString(connectionString);
    try {
        connection.Open();
        QFAIL("the connection opened");
    } catch (const DatabaseError& error) {
        QVERIFY2(error.message().contains(reason, Qt::CaseInsensitive),
                 qPrintable(error.message()));
        QCOMPARE(error.sqlState(), sqlState);
    }
    QCOMPARE(connection.State(), morvik::ObjectState::Closed);
}

void DataAccessTest::loginTimesOutOnASilentServer()
{
    SilentServer silent;
    const morvik::test::PortOverride port(silent.port());
    Connection connection;
    connection.setConnectionString(workingConnectionString());
    connection.setConnectionTimeout(2);
    QElapsedTimer timer;
    timer.start();
    QVERIFY_THROWS_EXCEPTION(DatabaseError, connection.Open());
    // Without the timeout the attempt would wait for ever; allow for a slow machine.
    QVERIFY2(timer.elapsed() < 30'000, qPrintable(QString::number(timer.elapsed())));
}

void DataAccessTest::commandRunsInItsConnectionsSession()
{
    const std::unique_ptr<Connection> connection = openConnection(workingConnectionString());
    Command command;
    command.setActiveConnection(connection.get());
    const QVariant first = sessionOf(command);
    QCOMPARE(sessionOf(command), first);

    // Opened again, the connection is another session, and the command follows it there.
    connection->markLost();
    connection->Open();
    QVERIFY(sessionOf(command) != first);
}

void DataAccessTest::commandsShareTheSessionOfTheirConnection_data()
{
    QTest::addColumn<bool>("sameConnection");
    QTest::newRow("one connection") << true;
    QTest::newRow("two connections") << false;
}

void DataAccessTest::commandsShareTheSessionOfTheirConnection()
{
    QFETCH(bool, sameConnection);
    const std::unique_ptr<Connection> one = openConnection(workingConnectionString());
    const std::unique_ptr<Connection> other =
        sameConnection ? nullptr : openConnection(workingConnectionString());

    // Each command runs over the connection it is given, whatever its text.
    Command first;
    Command second;
    first.setActiveConnection(one.get());
    second.setActiveConnection(sameConnection ? one.get() : other.get());
    QCOMPARE(sessionOf(first) == sessionOf(second), sameConnection);
}

void DataAccessTest::commandFailures_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("sqlState");

    QTest::newRow("rejected text") << true << u"SELEC 1"_s << u"syntax"_s << u"42601"_s;
    QTest::newRow("unknown table")
        << true << u"SELECT * FROM no_such_table"_s << u"no_such_table"_s << u"42P01"_s;
    QTest::newRow("failure while fetching")
        << true << u"SELECT 1 / (n - 3) FROM generate_series(1, 5) AS n"_s << u"division by zero"_s
        << u"22012"_s;
    // Refused before any statement exists.
    QTest::newRow("connection not open") << false << u"SELECT 1"_s << u"closed"_s << QString();
}

void DataAccessTest::commandFailures()
{
    QFETCH(bool, connected);
    QFETCH(QString, query);
    QFETCH(QString, reason);
    QFETCH(QString, sqlState);
    Connection closed;
    Command command;
    command.setActiveConnection(&closed);
    if (connected) {
        workingCommand();
        command.setActiveConnection(m_connection.get());
    }
    command.setCommandText(query);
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
    workingCommand();
    command.setActiveConnection(m_connection.get());
    command.setCommandText(u"SELECT 1"_s);
    command.Execute();
}

void DataAccessTest::recordsetHoldsAllRows()
{
    Command& command = workingCommand();
    Recordset rows = openRows(command, u"SELECT n, 'row ' || n AS label FROM "
                                       "generate_series(1, 1000) AS n ORDER BY n"_s);
    QCOMPARE(rows.State(), morvik::ObjectState::Open);
    QCOMPARE(rows.RecordCount(), 1000);
    QCOMPARE(rows.Fields().Count(), 2);
    QCOMPARE(rows.Fields().Item(0).Name(), u"n"_s);
    QCOMPARE(rows.Fields().Item(1).Name(), u"label"_s);

    int seen = 0;
    for (; !rows.Eof(); rows.MoveNext()) {
        ++seen;
        QCOMPARE(rows.Fields().Item(0).Value().toInt(), seen);
    }
    QCOMPARE(seen, 1000);
    rows.MoveFirst();
    QCOMPARE(rows.Fields().Item(1).Value().toString(), u"row 1"_s);
}

void DataAccessTest::recordsetKeepsNullApartFromEmptyText()
{
    Command& command = workingCommand();
    Recordset rows = openRows(command, u"SELECT NULL::text, ''::text"_s);
    QVERIFY(rows.Fields().Item(0).Value().isNull());
    const QVariant empty = rows.Fields().Item(1).Value();
    QVERIFY(!empty.isNull());
    QCOMPARE(empty.toString(), QString());
}

void DataAccessTest::recordsetRefusesWhatIsNotThere()
{
    Recordset closed;
    QVERIFY_THROWS_EXCEPTION(DatabaseError, closed.Eof());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, closed.RecordCount());

    Command& command = workingCommand();
    Recordset rows = openRows(command, u"SELECT 1 AS only"_s);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, rows.Fields().Item(1));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, rows.Fields().Item(-1));
    rows.MoveNext();
    QVERIFY(rows.Eof());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, rows.Fields().Item(0).Value());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, rows.MoveNext());
}

void DataAccessTest::statementWithoutRowsLeavesTheSetClosed()
{
    Command& command = workingCommand();
    Recordset rows = openRows(command, u"SET application_name = 'morvik-test'"_s);
    QCOMPARE(rows.State(), morvik::ObjectState::Closed);
}

void DataAccessTest::valuesKeepTheirKindAndLength_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QVariant>("expected");

    // Bound buffers hold 512 UTF-16 units of text; longer values are read again whole.
    for (const int length : {511, 512, 513, 4096, 100'000}) {
        QTest::addRow("%d characters", length)
            << u"SELECT repeat('x', %1)"_s.arg(length) << QVariant(QString(length, u'x'));
    }
    QTest::newRow("beyond the BMP in varchar(3)")
        << u"SELECT ('a' || chr(128512) || 'b')::varchar(3)"_s << QVariant(u"a\U0001F600b"_s);
    QTest::newRow("bytes") << u"SELECT decode(repeat('ab', 3000), 'hex')"_s
                           << QVariant(QByteArray(3000, '\xab'));
    QTest::newRow("no bytes") << u"SELECT ''::bytea"_s << QVariant(QByteArray(""));
    QTest::newRow("integer") << u"SELECT 2147483647"_s << QVariant(qlonglong{2147483647});
    QTest::newRow("bigint") << u"SELECT -9223372036854775807"_s
                            << QVariant(qlonglong{-9223372036854775807});
    QTest::newRow("numeric") << u"SELECT 12.25::numeric(10, 2)"_s << QVariant(12.25);
    QTest::newRow("real") << u"SELECT 0.1::real"_s << QVariant(0.1f);
    QTest::newRow("date") << u"SELECT DATE '2006-01-02'"_s << QVariant(QDate(2006, 1, 2));
    QTest::newRow("time") << u"SELECT TIME '15:04:05'"_s << QVariant(QTime(15, 4, 5));
    QTest::newRow("timestamp") << u"SELECT TIMESTAMP '2006-01-02 15:04:05.678'"_s
                               << QVariant(QDateTime(QDate(2006, 1, 2), QTime(15, 4, 5, 678)));
}

void DataAccessTest::valuesKeepTheirKindAndLength()
{
    QFETCH(QString, query);
    QFETCH(QVariant, expected);
    Recordset rows = openRows(workingCommand(), query);
    const QVariant value = rows.Fields().Item(0).Value();
    QCOMPARE(value.metaType(), expected.metaType());
    QCOMPARE(value, expected);
}

void DataAccessTest::rowsAcrossBlocks()
{
    // Rows come a block at a time: long values and NULLs on either side of a block's end.
    Recordset rows =
        openRows(workingCommand(), u"SELECT n, CASE WHEN n % 7 = 0 THEN NULL "
                                   "WHEN n % 333 = 0 THEN repeat('y', 600 + n) "
                                   "ELSE 'row ' || n END FROM generate_series(1, 2500) "
                                   "AS n ORDER BY n"_s);
    QCOMPARE(rows.RecordCount(), 2500);
    for (int n = 1; !rows.Eof(); ++n, rows.MoveNext()) {
        QCOMPARE(rows.Fields().Item(0).Value().toInt(), n);
        const QVariant text = rows.Fields().Item(1).Value();
        if (n % 7 == 0)
            QVERIFY(text.isNull());
        else if (n % 333 == 0)
            QCOMPARE(text.toString(), QString(600 + n, u'y'));
        else
            QCOMPARE(text.toString(), u"row "_s + QString::number(n));
    }
}

void DataAccessTest::driverReadsRowsThroughAServerCursor()
{
    // With psqlODBC's whole-result cache off, rows not yet read wait in a cursor of the
    // session, where the session's own count of open cursors sees it (the count's own query
    // runs in a cursor too).
    workingCommand();
    const auto openCursors = [this] {
        return openRows(*m_command, u"SELECT count(*) FROM pg_cursors"_s)
            .Fields()
            .Item(0)
            .Value()
            .toInt();
    };
    morvik::Statement unread(*m_connection);
    unread.prepare(u"SELECT generate_series(1, 100000)"_s);
    unread.execute({});
    const int whileUnread = openCursors();
    unread.closeCursor();
    QCOMPARE(whileUnread - openCursors(), 1);
}

void DataAccessTest::connectionServesAnotherThread()
{
    // Made on this thread, used on another, read back here: no handle is bound to a thread.
    workingCommand();
    std::optional<Recordset> rows;
    QString problem;
    std::thread worker([&] {
        try {
            rows.emplace(openRows(*m_command, u"SELECT 'from a worker'"_s));
        } catch (const DatabaseError& error) {
            problem = error.message();
        }
    });
    worker.join();
    QCOMPARE(problem, QString());
    QCOMPARE(rows->Fields().Item(0).Value().toString(), u"from a worker"_s);
    QCOMPARE(sessionOf(*m_command), sessionOf(*m_command));
}

void DataAccessTest::runningStatementStops_data()
{
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("reason");
    QTest::newRow("cancelled from another thread") << true << u"user request"_s;
    QTest::newRow("query timeout") << false << u"statement timeout"_s;
}

void DataAccessTest::runningStatementStops()
{
    QFETCH(bool, cancelled);
    QFETCH(QString, reason);
    Command& command = workingCommand();
    command.setCommandText(u"SELECT pg_sleep(600)"_s);
    if (!cancelled)
        command.setCommandTimeout(1);
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread canceller;
    if (cancelled) {
        canceller = std::thread([&] {
            std::unique_lock lock(mutex);
            // Until the statement is seen running, or has failed on its own.
            while (!changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return done; }))
                command.Cancel();
        });
    }
    QString message;
    try {
        command.Execute();
    } catch (const DatabaseError& error) {
        message = error.message();
    }
    {
        const std::lock_guard lock(mutex);
        done = true;
    }
    changed.notify_all();
    if (canceller.joinable())
        canceller.join();
    QVERIFY2(message.contains(reason), qPrintable(message));
    // The statement and its connection go on serving.
    command.setCommandTimeout(0);
    QCOMPARE(openRows(command, u"SELECT 1"_s).Fields().Item(0).Value().toInt(), 1);
}

QTEST_GUILESS_MAIN(DataAccessTest)
#include "tst_dataaccess.moc"
