/*
 * Runs clsDatabase against the live test server: connecting from the settings file, reading
 * identifiers, counting rows, running statements and reporting failures. initTestCase readies the
 * ODBC environment and creates a probe table, which cleanupTestCase drops. Around each data row,
 * init and cleanup supply fresh user files with working settings and a fresh recorder of message
 * boxes, so a test may spoil either without touching the next. Most tests then make their own
 * clsDatabase and let its query methods open the connection, checking both the result and whether
 * a box was shown.
 */
#include "ComboList.h"
#include "ConnectionSettings.h"
#include "ConnectionString.h"
#include "Errors.h"
#include "FlexGrid.h"
#include "PortOverride.h"
#include "RecordingMessageBoxes.h"
#include "SettingsFile.h"
#include "TemporaryUserFiles.h"
#include "TestServer.h"
#include "clsDatabase.h"

#include <QCoreApplication>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using morvik::clsDatabase;
using morvik::DatabaseError;
using morvik::test::PortOverride;
using morvik::test::RecordingMessageBoxes;
using morvik::test::TemporaryUserFiles;
using morvik::test::unusedPort;
using morvik::test::workingSettings;

using DatabaseCall = std::function<void(clsDatabase&)>;
// Lets a std::function travel through a QTest data column, which queriesWithoutConnectionFail
// relies on. The macro has to stand at global scope.
Q_DECLARE_METATYPE(DatabaseCall)

namespace {

// A list and a grid that a failed open never reaches.
class UnusedList final : public morvik::ComboList {
public:
    // QFAIL records the failure and returns from this member only, so the calling code runs on,
    // but the test still counts as failed.
    void Clear() override { QFAIL("the list was cleared"); }
    void AddItem(const QString&) override { QFAIL("an item was added"); }
};

// Only the setters report a failure: QFAIL ends in a plain return, which does not fit a member
// that returns a value. The getters therefore answer with 0 or an empty string and may be called
// freely.
class UnusedGrid final : public morvik::FlexGrid {
public:
    morvik::Integer FixedRows() const override { return 0; }
    void setFixedRows(morvik::Integer) override { QFAIL("the grid was shaped"); }
    morvik::Integer FixedCols() const override { return 0; }
    void setFixedCols(morvik::Integer) override { QFAIL("the grid was shaped"); }
    std::int32_t Rows() const override { return 0; }
    void setRows(std::int32_t) override { QFAIL("the grid was shaped"); }
    std::int32_t Cols() const override { return 0; }
    void setCols(std::int32_t) override { QFAIL("the grid was shaped"); }
    QString TextMatrix(std::int32_t, morvik::Integer) const override { return {}; }
    void setTextMatrix(std::int32_t, morvik::Integer, const QString&) override
    {
        QFAIL("a cell was written");
    }
    morvik::Integer ColWidth(morvik::Integer) const override { return 0; }
    void setColWidth(morvik::Integer, morvik::Integer) override { QFAIL("a width was set"); }
};

} // namespace

// Qt Test finds the private slots through the meta-object and pairs each test with the slot of the
// same name ending in _data. As the class is defined in a .cpp file, its moc output has to be
// included at the end.
class ClsDatabaseTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void conopenOpensOnceWithoutRereading();
    void conopenFailsOnUnusableSettings_data();
    void conopenFailsOnUnusableSettings();
    void conopenReportsTheDriversReason_data();
    void conopenReportsTheDriversReason();
    void passwordNeedingQuotesReachesTheServer();
    void releasingOnANewInstanceDoesNothing();
    void connectionStringPropertyStandsApart();

    void getIDReadsTheLastRow_data();
    void getIDReadsTheLastRow();
    void getIDFails_data();
    void getIDFails();
    void boundValuesMatchLiterally_data();
    void boundValuesMatchLiterally();
    void boundValuesAreNotKept();

    void selectQueryCountsRows_data();
    void selectQueryCountsRows();
    void selectQueryOverflowKeepsTheResult();
    void eachOpenReplacesTheResultSet();
    void insertQueryRunsAndLeavesTheResultSet();
    void queriesWithoutConnectionFail_data();
    void queriesWithoutConnectionFail();
    void settingsUpToTheLengthLimitReachTheDriver_data();
    void settingsUpToTheLengthLimitReachTheDriver();

private:
    // Created once for the whole run and shared by the tests, unlike the two members below, which
    // exist only between init and cleanup.
    QString m_probeTable;
    std::unique_ptr<TemporaryUserFiles> m_files;
    std::unique_ptr<RecordingMessageBoxes> m_boxes;
};

void ClsDatabaseTest::initTestCase()
{
    try {
        // Must precede any connection, because it sets the variables that the driver manager and
        // libpq read. A failure in this slot keeps Qt Test from running the test functions, so an
        // absent server gives one clear message.
        morvik::test::testServer();
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
    // The process id keeps runs that share a server from using each other's table.
    m_probeTable = u"probe_"_s + QString::number(QCoreApplication::applicationPid());
    // init has not run yet, so m_files is still null and this slot needs temporary files of its
    // own.
    TemporaryUserFiles files;
    morvik::writeSettingsFile(workingSettings());
    clsDatabase db;
    // No conopen call is needed first: the query methods connect by themselves when no connection
    // is open.
    db.insert_query(u"CREATE TABLE "_s + m_probeTable + u" (id serial, label text)"_s);
}

void ClsDatabaseTest::init()
{
    // The temporary files come before the settings are written, so that the write goes to them.
    m_files = std::make_unique<TemporaryUserFiles>();
    morvik::writeSettingsFile(workingSettings());
    m_boxes = std::make_unique<RecordingMessageBoxes>();
}

void ClsDatabaseTest::cleanup()
{
    // Released in the reverse order of init, so the recorder goes while the temporary files still
    // exist.
    m_boxes.reset();
    m_files.reset();
}

void ClsDatabaseTest::cleanupTestCase()
{
    TemporaryUserFiles files;
    morvik::writeSettingsFile(workingSettings());
    clsDatabase db;
    // IF EXISTS lets the drop succeed even when initTestCase did not get as far as creating the
    // table.
    db.insert_query(u"DROP TABLE IF EXISTS "_s + m_probeTable);
}

void ClsDatabaseTest::conopenOpensOnceWithoutRereading()
{
    clsDatabase db;
    QVERIFY(db.conopen());
    QVERIFY(m_boxes->shown.isEmpty());

    // Spoil the file: an open connection must not look at it again.
    m_files->writeSettingsBytes("only one line\r\n");
    // conopen returns true only when it opens a connection, so false here means "already open".
    // The missing message box is what tells this apart from a failure, which also returns false.
    QVERIFY(!db.conopen());
    QVERIFY(m_boxes->shown.isEmpty());
}

void ClsDatabaseTest::conopenFailsOnUnusableSettings_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("content");
    // The reason under the message, where the file itself is the reason.
    QTest::addColumn<QString>("detail");

    QTest::newRow("missing") << false << QByteArray() << QString();
    QTest::newRow("empty") << true << QByteArray() << QString();
    QTest::newRow("one line") << true << "127.0.0.1\r\n"_ba << QString();
    QTest::newRow("two lines") << true << "127.0.0.1\r\nsomeone\r\n"_ba << QString();
    // Three complete lines, yet unusable: the file's lines have to end in CR LF, and a bare LF
    // does not separate them.
    QTest::newRow("LF only") << true << "127.0.0.1\nsomeone\npassword\n"_ba << QString();
    // The byte E4 would begin a three-byte UTF-8 sequence, but an ordinary 's' follows, so
    // decoding fails on the third line. The next row does the same with E9 on the second.
    QTest::newRow("Latin-1 password") << true << "127.0.0.1\r\nsomeone\r\np\xe4ss\r\n"_ba
                                      << u"The settings file is not valid UTF-8 (line 3)."_s;
    QTest::newRow("Latin-1 user name") << true << "127.0.0.1\r\nb\xe9la\r\npw\r\n"_ba
                                       << u"The settings file is not valid UTF-8 (line 2)."_s;
}

void ClsDatabaseTest::conopenFailsOnUnusableSettings()
{
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, content);
    QFETCH(QString, detail);
    // init has already written working settings; without the removal the "missing" row would
    // connect.
    QFile::remove(m_files->settingsFile());
    if (fileExists)
        m_files->writeSettingsBytes(content);

    clsDatabase db;
    QVERIFY(!db.conopen());
    QCOMPARE(m_boxes->texts(), QStringList{u"Connect to fail"_s});
    const morvik::MessageBoxRequest& box = m_boxes->shown.first();
    QCOMPARE(box.caption, u"Morvik"_s);
    QCOMPARE(box.icon, morvik::MessageIcon::None);
    // Rows with an empty detail leave the box's detail unchecked instead of demanding that it be
    // empty.
    if (!detail.isEmpty())
        QCOMPARE(box.detail, detail);

    // The failure released the connection, so the corrected file is read again.
    morvik::writeSettingsFile(workingSettings());
    // The same instance connects now, and the box count stays at the 1 from the failure.
    QVERIFY(db.conopen());
    QCOMPARE(m_boxes->shown.size(), 1);
}

void ClsDatabaseTest::conopenReportsTheDriversReason_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<QString>("reason");

    const morvik::ConnectionSettings working = workingSettings();
    // The quoted user name is part of the expected text, so these rows fail if any of it is
    // replaced.
    const QString refusedUser = u"failed for user \""_s + working.user + u'"';
    QTest::newRow("wrong password")
        << u"wrong-Pa55word"_s << false << u"password authentication failed"_s;
    QTest::newRow("closed port") << working.password << true << u"refused"_s;
    // The driver's words stand as they are, even where they hold the password.
    QTest::newRow("one-letter password") << u"e"_s << false << refusedUser;
    // The next two rows repeat the idea with a password equal to a whole word of the message: the
    // user name, which the server quotes, and the host name, which libpq quotes when the port is
    // closed.
    QTest::newRow("password equal to the user name") << working.user << false << refusedUser;
    QTest::newRow("password equal to the server name")
        << working.server << true << u"\""_s + working.server + u"\", port"_s;
}

void ClsDatabaseTest::conopenReportsTheDriversReason()
{
    QFETCH(QString, password);
    QFETCH(bool, closedPort);
    QFETCH(QString, reason);
    morvik::ConnectionSettings settings = workingSettings();
    settings.password = password;
    morvik::writeSettingsFile(settings);
    // Declared outside the if so that the override lasts until the test ends and still holds when
    // conopen runs. Rows with an open port leave it empty.
    std::optional<PortOverride> port;
    if (closedPort)
        port.emplace(unusedPort);

    clsDatabase db;
    QVERIFY(!db.conopen());
    QCOMPARE(m_boxes->texts(), QStringList{u"Connect to fail"_s});
    const QString detail = m_boxes->shown.first().detail;
    QVERIFY2(detail.contains(reason, Qt::CaseInsensitive), qPrintable(detail));
    // A run of asterisks would show that something in the driver's text had been masked.
    QVERIFY2(!detail.contains(u"********"_s), qPrintable(detail));
}

void ClsDatabaseTest::passwordNeedingQuotesReachesTheServer()
{
    const morvik::test::TestServer& server = morvik::test::testServer();
    // This role's password holds ';', '{' and '}', which have a meaning of their own in an ODBC
    // connection string, so the login works only if the value is quoted correctly.
    morvik::writeSettingsFile({server.host, server.quotedUser, server.quotedPassword});
    clsDatabase db;
    QVERIFY(db.conopen());
    // Proves which role logged in: the query yields its 7 only for the quoted user. Under another
    // role it has no row, and getID would give 0.
    QCOMPARE(db.getID(u"SELECT 7 WHERE current_user = ?"_s, 0, {server.quotedUser}), 7);
    QVERIFY(m_boxes->shown.isEmpty());
}

void ClsDatabaseTest::releasingOnANewInstanceDoesNothing()
{
    clsDatabase db;
    db.conclose();
    // Nothing has been opened at this point, so both calls must cope with an absent connection and
    // result set.
    db.rstRecordSetclose();
    // Reading the result set creates a fresh, closed one.
    QCOMPARE(db.rstRecordSet().State(), morvik::ObjectState::Closed);
    QVERIFY(m_boxes->shown.isEmpty());
}

void ClsDatabaseTest::connectionStringPropertyStandsApart()
{
    clsDatabase db;
    QVERIFY(db.ConnectionString.isEmpty());
    db.ConnectionString = u"Driver={Nothing};"_s;
    // Connecting succeeds although the property names a driver that does not exist, so conopen
    // does not read it. The comparison below shows that conopen does not write to it either.
    QVERIFY(db.conopen());
    QCOMPARE(db.ConnectionString, u"Driver={Nothing};"_s);
}

// Fixes what getID gives for a usable result: the chosen column of the last row, or 0 when there
// are no rows, converted to a 16-bit integer with halves going to the even neighbour. So 7, 8, 9
// gives 9, 2.5 gives 2 and 3.5 gives 4.
void ClsDatabaseTest::getIDReadsTheLastRow_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("expected");

    QTest::newRow("last of several rows")
        << u"SELECT * FROM (VALUES (7), (8), (9)) AS t(id) ORDER BY id"_s << 0 << 9;
    QTest::newRow("no rows") << u"SELECT 5 WHERE false"_s << 0 << 0;
    // With no row there is nothing to read, so even column 3 of a one-column result gives 0.
    // getIDFails has the counterpart, where a row exists and the ordinal is an error.
    QTest::newRow("no rows, ordinal beyond the columns") << u"SELECT 5 WHERE false"_s << 3 << 0;
    QTest::newRow("last row holds 0")
        << u"SELECT * FROM (VALUES (1, 4), (2, 0)) AS t(k, v) ORDER BY k"_s << 1 << 0;
    QTest::newRow("second column") << u"SELECT 1, 42"_s << 1 << 42;
    QTest::newRow("2.5 rounds to even") << u"SELECT 2.5::numeric"_s << 0 << 2;
    QTest::newRow("3.5 rounds to even") << u"SELECT 3.5::numeric"_s << 0 << 4;
    // 32767.49 lies above the largest 16-bit value but rounds down to it, so the range check has
    // to follow the rounding. 32767.5 in getIDFails rounds to 32768 and overflows.
    QTest::newRow("highest numeric, rounded down")
        << u"SELECT 32767.49::numeric(7, 2)"_s << 0 << 32767;
    QTest::newRow("real as text") << u"SELECT 6.5::real"_s << 0 << 6;
    QTest::newRow("number as text") << u"SELECT '12'::text"_s << 0 << 12;
    QTest::newRow("lowest") << u"SELECT -32768"_s << 0 << -32768;
}

void ClsDatabaseTest::getIDReadsTheLastRow()
{
    QFETCH(QString, query);
    QFETCH(int, field);
    QFETCH(int, expected);
    const QString queryBefore = query;
    clsDatabase db;
    QCOMPARE(db.getID(query, static_cast<morvik::Integer>(field)), expected);
    QCOMPARE(query, queryBefore);
    // getID reads through to the end, so the result set is left past its last row.
    QVERIFY(db.rstRecordSet().Eof());
}

void ClsDatabaseTest::getIDFails_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("message");

    // The last row holds a valid 5, yet the call fails: the value of each row is converted on the
    // way, not just the one returned.
    QTest::newRow("Null in the first of two rows")
        << u"SELECT * FROM (VALUES (1, NULL::int), (2, 5)) AS t(k, v) ORDER BY k"_s << 1
        << u"Invalid use of Null"_s;
    // Ordinals count from 0, so 2 is the first one beyond two columns.
    QTest::newRow("ordinal beyond the columns")
        << u"SELECT 1, 2"_s << 2 << u"Item cannot be found"_s;
    QTest::newRow("text") << u"SELECT 'abc'"_s << 0 << u"Type mismatch"_s;
    QTest::newRow("out of range") << u"SELECT 40000"_s << 0 << u"Overflow"_s;
    QTest::newRow("numeric rounding out of range")
        << u"SELECT 32767.5::numeric(7, 1)"_s << 0 << u"Overflow"_s;
    QTest::newRow("numeric of 38 nines")
        << u"SELECT 99999999999999999999999999999999999999::numeric(38, 0)"_s << 0 << u"Overflow"_s;
    QTest::newRow("rejected by the server") << u"SELEC 1"_s << 0 << u"syntax error"_s;
    // The statement succeeds but yields no result set, so the failure comes from reading a closed
    // one.
    QTest::newRow("statement without rows")
        << u"SET application_name = 'morvik'"_s << 0 << u"closed"_s;
}

void ClsDatabaseTest::getIDFails()
{
    QFETCH(QString, query);
    QFETCH(int, field);
    QFETCH(QString, message);
    clsDatabase db;
    try {
        db.getID(query, static_cast<morvik::Integer>(field));
        // Reached only if getID returns. QFAIL leaves by return, not by an exception, so the
        // handler below does not swallow it.
        QFAIL("getID gave a result");
    } catch (const morvik::Failure& error) {
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
    }
    // A failed query is reported by the exception alone; the message box belongs to failed
    // connections.
    QVERIFY(m_boxes->shown.isEmpty());
}

// Each expected number is the identifier stored for the user, or 0 when no row matches. Bound
// values must reach the server unchanged: a quote or comment sign in them has no effect as SQL,
// and case, trailing spaces and control characters count in the comparison.
void ClsDatabaseTest::boundValuesMatchLiterally_data()
{
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("expected");

    QTest::newRow("known user") << u"test"_s << u"secret"_s << 1;
    QTest::newRow("apostrophes") << u"o'brien"_s << u"it's"_s << 2;
    QTest::newRow("wrong password") << u"test"_s << u"Secret"_s << 0;
    QTest::newRow("injection in the password") << u"test"_s << u"' OR '1'='1"_s << 0;
    QTest::newRow("injection in the name") << u"' OR 1=1 --"_s << u"x"_s << 0;
    QTest::newRow("no trimming") << u"test "_s << u"secret"_s << 0;
    // getID gives the same 0 for a stored identifier 0 as for no match, so a caller cannot tell
    // the two apart.
    QTest::newRow("identifier 0") << u"zero"_s << u"zero"_s << 0;
    // Users whose names and passwords look like SQL or connection-string syntax.
    QTest::newRow("quoted condition as a user") << u"x' OR '1'='1"_s << u"x' OR '1'='1"_s << 3;
    QTest::newRow("quoted condition as another's password")
        << u"o'brien"_s << u"x' OR '1'='1"_s << 0;
    QTest::newRow("semicolon, dash, equals, braces")
        << u"semi;colon -- dash"_s << u"a=b;{c}"_s << 4;
    QTest::newRow("statement in the password")
        << u"\"double\" {brace"_s << u"}; DROP TABLE tbl_user; --"_s << 5;
    // "end" is a literal of its own because a hex escape takes in all hex digits that follow:
    // written in one piece, \x7f would swallow the 'e'. The row named "C0 character missing"
    // leaves out just \x7f and must not match.
    QTest::newRow("tab and other C0 characters")
        << u"tab\there"_s << u"bell\x07\x01\x1f\x7f"_s + u"end"_s << 6;
    QTest::newRow("line feed and carriage return") << u"line\nfeed"_s << u"carriage\rreturn"_s << 7;
    QTest::newRow("C0 character missing")
        << u"tab\there"_s << u"bell\x07\x01\x1f"_s + u"end"_s << 0;
}

void ClsDatabaseTest::boundValuesMatchLiterally()
{
    QFETCH(QString, userName);
    QFETCH(QString, password);
    QFETCH(int, expected);
    clsDatabase db;
    // The values fill the question marks from left to right, and field 0 is the first column that
    // SELECT * returns.
    QCOMPARE(db.getID(u"SELECT * FROM tbl_user WHERE user_name = ? AND user_password = ?"_s, 0,
                      {userName, password}),
             expected);
}

void ClsDatabaseTest::boundValuesAreNotKept()
{
    clsDatabase db;
    const QString query = u"SELECT CAST(? AS int) + 1"_s;
    // 41 gives 42 and then 1 gives 2 for the same text on one connection, so the second call uses
    // its own value and not the first one's.
    QCOMPARE(db.getID(query, 0, {41}), 42);
    QCOMPARE(db.getID(query, 0, {1}), 2);
    // Without values of its own the same text must not run with the earlier ones.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, db.getID(query, 0));
}

void ClsDatabaseTest::selectQueryCountsRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("empty") << 0;
    QTest::newRow("one") << 1;
    // 32767 is the highest count the 16-bit return type can hold; the overflow test takes one row
    // more.
    QTest::newRow("largest count") << 32767;
}

void ClsDatabaseTest::selectQueryCountsRows()
{
    QFETCH(int, rows);
    clsDatabase db;
    // For 0 rows this becomes generate_series(1, 0), which is valid and returns an empty set.
    QCOMPARE(db.select_query(u"SELECT generate_series(1, %1)"_s.arg(rows)), rows);
    // The result stays open on its first row, at its end when empty.
    morvik::Recordset& result = db.rstRecordSet();
    QCOMPARE(result.Eof(), rows == 0);
    if (rows > 0)
        QCOMPARE(result.Fields().Item(0).Value().toInt(), 1);
}

void ClsDatabaseTest::selectQueryOverflowKeepsTheResult()
{
    clsDatabase db;
    try {
        db.select_query(u"SELECT generate_series(1, 32768)"_s);
        QFAIL("a count of 32768 has no 16-bit form");
    } catch (const morvik::ValueError& error) {
        QCOMPARE(error.message(), u"Overflow"_s);
    }
    // Only the conversion of the count failed. The result set was already open and in place by
    // then, and its own wider count still reads 32768.
    QCOMPARE(db.rstRecordSet().RecordCount(), 32768);
}

void ClsDatabaseTest::eachOpenReplacesTheResultSet()
{
    clsDatabase db;
    db.select_query(u"SELECT 1 AS first"_s);
    auto keptByCaller = std::make_shared<morvik::Recordset>();
    // Hands in a closed result set that this test also holds, to see whether the next query opens
    // that object or puts a new one in its place.
    db.setRstRecordSet(keptByCaller);
    db.select_query(u"SELECT 2 AS second"_s);

    morvik::Recordset& result = db.rstRecordSet();
    QVERIFY(&result != keptByCaller.get());
    QCOMPARE(result.Fields().Item(0).Name(), u"second"_s);
    QCOMPARE(result.CursorType(), morvik::CursorType::Static);
    QCOMPARE(result.CursorLocation(), morvik::CursorLocation::Client);
    QCOMPARE(result.LockType(), morvik::LockType::Optimistic);
    // The caller's object was let go without being opened, so the query did its work on a new one.
    QCOMPARE(keptByCaller->State(), morvik::ObjectState::Closed);
}

void ClsDatabaseTest::insertQueryRunsAndLeavesTheResultSet()
{
    clsDatabase db;
    db.select_query(u"SELECT 1 AS marker"_s);
    const QString label = u"row of "_s + QString::fromLatin1(QTest::currentTestFunction());
    // RETURNING makes the INSERT yield a row of its own. The "marker" column checked next shows
    // that this row did not displace the result set of the earlier query.
    db.insert_query(u"INSERT INTO "_s + m_probeTable + u" (label) VALUES ('"_s + label +
                    u"') RETURNING id"_s);
    QCOMPARE(db.rstRecordSet().Fields().Item(0).Name(), u"marker"_s);
    // Finds exactly 1 row because the label carries this test's name and the table belongs to this
    // process.
    QCOMPARE(db.select_query(u"SELECT * FROM "_s + m_probeTable + u" WHERE label = '"_s + label +
                             u"'"_s),
             1);
    QVERIFY(m_boxes->shown.isEmpty());
}

void ClsDatabaseTest::queriesWithoutConnectionFail_data()
{
    QTest::addColumn<DatabaseCall>("call");
    QTest::addColumn<bool>("settingsFile");
    QTest::addColumn<QString>("reason");

    const QList<std::pair<const char*, DatabaseCall>> calls = {
        {"insert_query",
         [](clsDatabase& db) {
             db.insert_query(u"SELECT 1"_s);
         }},
        {"select_query",
         [](clsDatabase& db) {
             db.select_query(u"SELECT 1"_s);
         }},
        {"getID",
         [](clsDatabase& db) {
             db.getID(u"SELECT 1"_s, 0);
         }},
        {"fillcombo",
         [](clsDatabase& db) {
             UnusedList list;
             db.fillcombo(list, u"SELECT 1"_s, 0);
         }},
        {"fill_grid",
         [](clsDatabase& db) {
             UnusedGrid grid;
             db.fill_grid(grid, u"SELECT 1"_s);
         }},
    };
    for (const auto& [name, call] : calls) {
        // Each of the five calls gets two rows. Without a settings file there is nothing to
        // connect with, and the reason comes from the driver manager; with a wrong password it
        // comes from the server.
        QTest::addRow("%s, no settings", name) << call << false << u"Data source name not found"_s;
        QTest::addRow("%s, wrong password", name)
            << call << true << u"password authentication failed"_s;
    }
}

void ClsDatabaseTest::queriesWithoutConnectionFail()
{
    QFETCH(DatabaseCall, call);
    QFETCH(bool, settingsFile);
    QFETCH(QString, reason);
    if (settingsFile) {
        morvik::ConnectionSettings settings = workingSettings();
        settings.password = u"wrong-Pa55word"_s;
        morvik::writeSettingsFile(settings);
    } else {
        QFile::remove(m_files->settingsFile());
    }
    clsDatabase db;
    try {
        // No conopen beforehand: the query method itself tries to connect and has to pass the
        // failure on. For fillcombo and fill_grid, the list and grid must stay untouched as well.
        call(db);
        QFAIL("the query ran");
    } catch (const morvik::Failure& error) {
        // The reason of the one failed login, not a second attempt's on an empty string.
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
        QCOMPARE(m_boxes->texts(), QStringList{u"Connect to fail"_s});
        // The box and the exception have to carry the same reason, so the user and the caller
        // learn of the same failure.
        QCOMPARE(m_boxes->shown.first().detail, error.message());
    }
}

void ClsDatabaseTest::settingsUpToTheLengthLimitReachTheDriver_data()
{
    QTest::addColumn<qsizetype>("beyondTheLimit");
    QTest::newRow("well below") << qsizetype{-1000};
    QTest::newRow("one below") << qsizetype{-1};
    QTest::newRow("at the limit") << qsizetype{0};
    QTest::newRow("one beyond") << qsizetype{1};
    // 65536 - 32767 = 32769 characters past the limit. A length held in 16 bits could wrap round
    // to a small number here and seem to fit.
    QTest::newRow("where 16 bits wrap") << qsizetype{65'536 - 32'767};
    QTest::newRow("far beyond") << qsizetype{200'000};
}

void ClsDatabaseTest::settingsUpToTheLengthLimitReachTheDriver()
{
    QFETCH(qsizetype, beyondTheLimit);
    const morvik::ConnectionSettings working = workingSettings();
    const qsizetype limit = morvik::longestSettingsText();
    // Guards the arithmetic below: even the row 1000 short of the limit then leaves a long,
    // positive length for the server name.
    QVERIFY(limit > 32'000);
    // The server name takes up the length: the driver, if it gets it, looks for that host.
    const qsizetype serverLength =
        limit + beyondTheLimit - working.user.size() - working.password.size();
    morvik::writeSettingsFile({QString(serverLength, u'h'), working.user, working.password});

    clsDatabase db;
    // Connecting fails in every row, as no such host exists. Only the detail shows whether the
    // driver received the text or the length check refused it first.
    QVERIFY(!db.conopen());
    QCOMPARE(m_boxes->texts(), QStringList{u"Connect to fail"_s});
    const QString detail = m_boxes->shown.first().detail;
    const QString refusal = u"The server name, user name and password are too long together: at "
                            "most %1 characters."_s.arg(limit);
    if (beyondTheLimit > 0)
        QCOMPARE(detail, refusal);
    else
        QVERIFY2(detail.contains(u"could not translate host name \"hhhhhhhh"_s),
                 qPrintable(detail.left(200)));
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(ClsDatabaseTest)
#include "tst_clsdatabase.moc"
