// Faults of the database server and of the connection settings, against real PostgreSQL
// servers: refused logins, a server that never answers, a server stopped at the worst moment,
// and settings that hold what a connection string or SQL text would take for syntax. The
// servers that get stopped are the test's own; the fixture's server stays up for the test
// programs that run beside this one.
#include "Command.h"
#include "Connection.h"
#include "ConnectionSettings.h"
#include "ConnectionString.h"
#include "Errors.h"
#include "EventQueue.h"
#include "LoginForm.h"
#include "PortOverride.h"
#include "PrivateServer.h"
#include "RecordingMessageBoxes.h"
#include "Recordset.h"
#include "ScreenFlow.h"
#include "SettingsFile.h"
#include "SetupScreenFixture.h"
#include "SilentServer.h"
#include "TemporarySystemFolder.h"
#include "TemporaryUserFiles.h"
#include "TestServer.h"
#include "clsDatabase.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;
using morvik::clsDatabase;
using morvik::Command;
using morvik::Connection;
using morvik::ConnectionSettings;
using morvik::DatabaseError;
using morvik::DatabaseForm;
using morvik::LoginForm;
using morvik::MessageIcon;
using morvik::ObjectState;
using morvik::Recordset;
using morvik::ScreenFlow;
using morvik::test::PortOverride;
using morvik::test::PrivateServer;
using morvik::test::processQueuedEvents;
using morvik::test::RecordingMessageBoxes;
using morvik::test::SilentServer;
using morvik::test::TemporarySystemFolder;
using morvik::test::TemporaryUserFiles;
using morvik::test::testServer;
using morvik::test::unusedPort;
using morvik::test::workingSettings;

using DatabaseCall = std::function<void(clsDatabase&)>;
// QTest::addColumn and QFETCH hand values through Qt's meta-type system, so both column types are
// declared to it. The macro specialises a template of Qt's and has to stand outside any namespace.
Q_DECLARE_METATYPE(DatabaseCall)
Q_DECLARE_METATYPE(morvik::ConnectionSettings)

namespace {

// The tests compare these whole with the texts of the recorded message boxes, so their odd
// spelling has to stay the same as what the application shows.
const QString connected = u"Connect to successfuly"_s;
const QString connectFailed = u"Connect to fail"_s;
const QString testFailed = u"Connection fail"_s;
const QString loggedOn = u"logon sucess full"_s;
const QString lookupFailed = u"The user could not be looked up."_s;

// getID() is expected to give 1 for the user "test" with the password "secret"; the two '?' are
// bound in that order.
const QString userLookup = u"SELECT * FROM tbl_user WHERE user_name = ? AND user_password = ?"_s;
// A QString keeps its length apart from its characters, so text joined with this character goes on
// after it. A reader of C strings stops there, and the NUL tests turn on that difference.
const QChar nul(u'\0');

QString privateServerFolder(const QString& name)
{
    return QDir(QStringLiteral(MORVIK_PRIVATE_SERVERS_DIR)).filePath(name);
}

// The driver's words when `work` fails, empty when it succeeds: the test then fails with them
// instead of ending at an exception.
QString errorOf(const std::function<void()>& work)
{
    try {
        work();
        return {};
    } catch (const DatabaseError& error) {
        // The prefix keeps the result from being empty when the driver gave no words, so a
        // comparison with QString() still fails then.
        return u"DatabaseError: "_s + error.message();
    }
}

// The server session a command runs in.
QVariant backendOf(Command& command)
{
    // pg_backend_pid() gives the process number of the server process behind the session. The
    // tests compare it before and after a stop: another number shows a new login and not the old
    // session living on.
    command.setCommandText(u"SELECT pg_backend_pid()"_s);
    Recordset recordset;
    recordset.Open(command);
    return recordset.Fields().Item(0).Value();
}

QVariant backendOf(clsDatabase& db)
{
    db.select_query(u"SELECT pg_backend_pid()"_s);
    return db.rstRecordSet().Fields().Item(0).Value();
}

// From a session of its own, holds tbl_user locked so that a lookup has to wait for it, and
// shuts the server down while a lookup waits: the lookup's session ends in the middle of it.
class StopDuringLookup {
public:
    // The server is kept by reference and has to outlive this object. The thread is made here but
    // not started: the members declared after m_thread do not exist yet.
    explicit StopDuringLookup(const PrivateServer& server)
        : m_server(server)
        , m_thread(QThread::create([this] { run(); }))
    {
        // Started in the body, when the mutex, the condition variable and the flags are built;
        // run() uses all of them.
        m_thread->start();
    }
    // run() works on the members, so they have to stay until it is over. When no lookup comes,
    // this waits out the 20-second deadline.
    ~StopDuringLookup() { m_thread->wait(); }
    StopDuringLookup(const StopDuringLookup&) = delete;
    StopDuringLookup& operator=(const StopDuringLookup&) = delete;

    // False when the table could not be locked; problem() says why.
    bool waitUntilLocked()
    {
        // m_done ends the wait as well, or a thread that fails before it has the lock would leave
        // the test waiting for good. The predicate is checked before sleeping, so a notification
        // sent earlier is not missed.
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_locked || m_done; });
        return m_locked;
    }

    // Waits for the end; empty when the server was shut down while a lookup waited.
    QString problem()
    {
        // The thread is joined before the mutex is taken: run() needs the mutex to store its
        // result, so the other order would block both sides.
        m_thread->wait();
        const std::lock_guard lock(m_mutex);
        return m_problem;
    }

private:
    void run()
    {
        QString problem;
        try {
            // The connection is opened and used in this thread alone, apart from the one the login
            // makes. It goes out of scope with the try block, before m_done is set.
            Connection session;
            session.setConnectionString(
                morvik::composeConnectionString(m_server.workingSettings()));
            session.Open();
            problem = lockAndStopOnceWaitedFor(session);
        } catch (const std::exception& error) {
            // An exception that left the thread's function would end the program, so it is turned
            // into text for problem().
            problem = QString::fromStdString(error.what());
        }
        const std::lock_guard lock(m_mutex);
        m_problem = problem;
        m_done = true;
        m_changed.notify_all();
    }

    // Works in three steps: take the lock, announce it through m_locked, then poll until another
    // session queues behind it and stop the server at that moment. The result is empty for that
    // outcome alone and otherwise says what went wrong.
    QString lockAndStopOnceWaitedFor(Connection& session)
    {
        Command command;
        command.setActiveConnection(&session);
        const auto run = [&command](const QString& text) {
            command.setCommandText(text);
            command.Execute();
        };
        // The lock lasts as long as the transaction, which ends with the session.
        if (!SQL_SUCCEEDED(SQLSetConnectAttr(session.handle(), SQL_ATTR_AUTOCOMMIT,
                                             reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                             SQL_IS_UINTEGER)))
            return u"cannot begin a transaction"_s;
        try {
            // ACCESS EXCLUSIVE conflicts with every lock mode of PostgreSQL, even the ACCESS SHARE
            // of a plain SELECT, so the login's lookup has to queue.
            run(u"LOCK TABLE tbl_user IN ACCESS EXCLUSIVE MODE"_s);
        } catch (const DatabaseError& error) {
            return u"cannot lock tbl_user: "_s + error.message();
        }
        {
            // The block frees the mutex before the polling starts. Held any longer, it would keep
            // waitUntilLocked() from returning, and the test would not press the button whose
            // lookup the loop is waiting for.
            const std::lock_guard lock(m_mutex);
            m_locked = true;
            m_changed.notify_all();
        }
        // Without an end to the polling, a login that fails before its lookup would hang the test
        // program.
        const QDeadlineTimer deadline(20'000);
        while (!deadline.hasExpired()) {
            int waiting = 0;
            try {
                // pg_locks lists held locks as well as requested ones. This session's own lock is
                // granted and so not counted: the count is 0 until the lookup asks for the table
                // and goes up while it waits.
                command.setCommandText(u"SELECT count(*) FROM pg_locks WHERE NOT granted AND "
                                       "relation = 'tbl_user'::regclass"_s);
                Recordset locks;
                locks.Open(command);
                waiting = locks.Fields().Item(0).Value().toInt();
            } catch (const DatabaseError& error) {
                return u"cannot watch the locks: "_s + error.message();
            }
            if (waiting > 0) {
                // The lookup is inside the server at this point, waiting, so stopping now cuts it
                // off in the middle of its query.
                m_server.pause();
                return {};
            }
            QThread::msleep(10);
        }
        // A lookup that comes after the deadline can then still go through instead of waiting on
        // this lock. The outcome is a failure either way, as the text returned is not empty.
        SQLEndTran(SQL_HANDLE_DBC, session.handle(), SQL_ROLLBACK);
        return u"no lookup waited for tbl_user"_s;
    }

    const PrivateServer& m_server;
    std::unique_ptr<QThread> m_thread;
    // Guards m_locked, m_done and m_problem, which the thread writes and the test reads.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_locked = false;
    bool m_done = false;
    QString m_problem;
};

} // namespace

// QTest calls initTestCase() once, then init() and cleanup() around each test and each data row.
// The servers live for the whole run; the screen is made anew for each row, and cleanup() starts
// the stoppable server again, so a test may leave it stopped. A _data function runs before init():
// it may use the servers, but not m_screen or m_setup.
class ConnectionFaultsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void refusedLoginIsReportedAndTheScreenStaysUsable_data();
    void refusedLoginIsReportedAndTheScreenStaysUsable();
    void silentServerFailsAtTheLoginTimeout();
    void serverStoppedBeforeTheLoginHandsBackToSetup();

    void commandMarksItsConnectionLost();
    void longLivedInstanceWorksAgainOnceTheServerIsBack_data();
    void longLivedInstanceWorksAgainOnceTheServerIsBack();
    void serverStoppedDuringTheLookupIsReported();

    void settingsCannotAddOrChangeAnEntry_data();
    void settingsCannotAddOrChangeAnEntry();
    void settingsReachTheServerAsTyped();
    void nulInASettingFailsTheConnection_data();
    void nulInASettingFailsTheConnection();
    void nulInAQueryIsRefused_data();
    void nulInAQueryIsRefused();
    void nulInTheLoginMatchesNoUser();

private:
    void testOnSetupScreen(const ConnectionSettings& settings);

    std::unique_ptr<PrivateServer> m_stoppable;
    // Lacks the database Stock_Management, for the one row that needs such a server.
    std::unique_ptr<PrivateServer> m_withoutDatabase;
    // Optional so that init() can build it and cleanup() take it away for each row; the message
    // boxes a row brings up are recorded in it.
    std::optional<morvik::test::ScreenSurroundings> m_screen;
    std::unique_ptr<DatabaseForm> m_setup;
    // Counts the calls of the function that m_setup was given; it goes up when the setup screen's
    // Test connects.
    int m_loginShown = 0;
};

void ConnectionFaultsTest::initTestCase()
{
    try {
        // The result is not needed yet: the call stands in the try block so that an exception from
        // it fails the set-up here and not in a _data function, which has no such guard.
        testServer();
        // Both start now: a server started while the other is paused could take its port.
        m_stoppable = std::make_unique<PrivateServer>(privateServerFolder(u"stoppable"_s));
        m_withoutDatabase = std::make_unique<PrivateServer>(
            privateServerFolder(u"without-database"_s), PrivateServer::Database::None);
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
}

void ConnectionFaultsTest::init()
{
    m_screen.emplace();
    m_loginShown = 0;
    m_setup = std::make_unique<DatabaseForm>([this] { ++m_loginShown; });
}

void ConnectionFaultsTest::cleanup()
{
    // The order matters: unload, destroy, then deliver what was queued meanwhile, all while
    // m_screen still stands.
    m_setup->Unload();
    m_setup.reset();
    processQueuedEvents();
    m_screen.reset();
    try {
        m_stoppable->resume(); // for the next test, whatever became of this one
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
}

void ConnectionFaultsTest::cleanupTestCase()
{
    m_withoutDatabase.reset();
    m_stoppable.reset();
}

void ConnectionFaultsTest::testOnSetupScreen(const ConnectionSettings& settings)
{
    // The name is written in full since the member function hides the helper of the same name; an
    // unqualified call would find the member and not compile.
    morvik::test::testOnSetupScreen(*m_setup, settings);
}

void ConnectionFaultsTest::refusedLoginIsReportedAndTheScreenStaysUsable_data()
{
    QTest::addColumn<ConnectionSettings>("settings");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("reason");

    const ConnectionSettings working = workingSettings();
    const int fixturePort = testServer().port;
    QTest::newRow("wrong password")
        << ConnectionSettings{working.server, working.user, u"not-the-password"_s} << fixturePort
        << u"password authentication failed for user \"%1\""_s.arg(working.user);
    // PostgreSQL answers an unknown user in the same words as a wrong password, so this reason
    // differs from the row above in the name alone.
    QTest::newRow("unknown user") << ConnectionSettings{working.server, u"nobody_here"_s,
                                                        working.password}
                                  << fixturePort
                                  << u"password authentication failed for user \"nobody_here\""_s;
    // The user and password are right here and the database is what is lacking. The port is turned
    // into an int because QTest wants a value of exactly the column's type.
    QTest::newRow("unknown database")
        << m_withoutDatabase->workingSettings() << int{m_withoutDatabase->port()}
        << u"database \"Stock_Management\" does not exist"_s;
    QTest::newRow("closed port") << working << int{unusedPort} << u"Connection refused"_s;
}

void ConnectionFaultsTest::refusedLoginIsReportedAndTheScreenStaysUsable()
{
    QFETCH(ConnectionSettings, settings);
    QFETCH(int, port);
    QFETCH(QString, reason);

    {
        // The override holds for this block alone. After it, the same screen reaches the fixture's
        // server again, which the second half of the test relies on.
        const PortOverride reach(static_cast<quint16>(port));
        testOnSetupScreen(settings);
    }
    // One failed Test shows two boxes: the connection's, whose detail holds the driver's words,
    // and then the screen's own verdict.
    QCOMPARE(m_screen->boxes.texts(), (QStringList{connectFailed, testFailed}));
    const QString detail = m_screen->boxes.shown.first().detail;
    QVERIFY2(detail.contains(reason), qPrintable(detail));
    QVERIFY2(!detail.contains(settings.password), "the message shows the password");
    QVERIFY(m_setup->isLoaded());
    QVERIFY(m_setup->window()->isVisible());
    QCOMPARE(m_setup->txtservername()->text(), settings.server);
    QCOMPARE(m_setup->txtusername()->text(), settings.user);
    QCOMPARE(m_setup->txtpassword()->text(), settings.password);
    QCOMPARE(m_loginShown, 0);

    // Corrected, the same screen's next Test connects.
    testOnSetupScreen(workingSettings());
    // The recorder keeps all boxes of the test, so the two from the failed try are skipped.
    QCOMPARE(m_screen->boxes.texts().mid(2), QStringList{connected});
    QCOMPARE(m_loginShown, 1);
}

void ConnectionFaultsTest::silentServerFailsAtTheLoginTimeout()
{
    SilentServer silent;
    QElapsedTimer timer;
    {
        const PortOverride reach(silent.port());
        timer.start();
        testOnSetupScreen(workingSettings());
    }
    const qint64 elapsed = timer.elapsed();

    QCOMPARE(m_screen->boxes.texts(), (QStringList{connectFailed, testFailed}));
    const QString detail = m_screen->boxes.shown.first().detail;
    QVERIFY2(detail.contains(u"timeout expired"_s), qPrintable(detail));
    // The login is given its whole time and not a moment more than a slow machine needs.
    const qint64 timeout = qint64{Connection::defaultConnectionTimeout} * 1000;
    // A failure at once would miss the lower bound, and a login without a timeout the upper one.
    // With a timeout of 15 seconds, for example, 14000 to 19999 ms would pass.
    QVERIFY2(elapsed >= timeout - 1000 && elapsed < 20'000,
             qPrintable(u"failed after %1 ms"_s.arg(elapsed)));
    QVERIFY(m_setup->isLoaded());
}

void ConnectionFaultsTest::serverStoppedBeforeTheLoginHandsBackToSetup()
{
    // Stays for the whole test: the setup screen, the login and the second round after the restart
    // all have to reach the stoppable server.
    const PortOverride reach(m_stoppable->port());
    int ended = 0;
    ScreenFlow flow([&ended] { ++ended; });
    flow.start();
    DatabaseForm& setup = flow.frmDatabase();
    LoginForm& login = flow.frmLogin();
    const ConnectionSettings settings = m_stoppable->workingSettings();
    // The server name is not typed: the screen fills it in by itself when loaded, as checked
    // further down.
    const auto passSetup = [&] {
        setup.txtusername()->setText(settings.user);
        setup.txtpassword()->setText(settings.password);
        setup.btntest_Click();
    };
    passSetup();
    QCOMPARE(m_screen->boxes.texts(), QStringList{connected});
    QVERIFY(login.isLoaded());

    m_stoppable->pause();
    login.txtPassword()->setText(u"secret"_s);
    login.cmdOK_Click();
    QCOMPARE(m_screen->boxes.texts().mid(1), QStringList{connectFailed});
    const QString detail = m_screen->boxes.shown.last().detail;
    QVERIFY2(detail.contains(u"Connection refused"_s), qPrintable(detail));
    QVERIFY(!login.isLoaded());
    QVERIFY(setup.isLoaded());
    QVERIFY(setup.window()->isVisible());
    // Loaded afresh: the server name detected again, the other boxes empty.
    QCOMPARE(setup.txtservername()->text(), u"127.0.0.1"_s);
    QVERIFY(setup.txtusername()->text().isEmpty());
    QVERIFY(setup.txtpassword()->text().isEmpty());
    QCOMPARE(ended, 0);

    // With the server back, the way through both screens is open again.
    m_stoppable->resume();
    passSetup();
    QCOMPARE(m_screen->boxes.texts().last(), connected);
    login.txtPassword()->setText(u"secret"_s);
    login.cmdOK_Click();
    QCOMPARE(m_screen->boxes.texts().last(), loggedOn);
    QCOMPARE(ended, 1);
    // The flow and the counter it refers to are locals, so the screens are closed and their queued
    // events delivered before both go.
    flow.unloadAll();
    processQueuedEvents();
}

void ConnectionFaultsTest::commandMarksItsConnectionLost()
{
    const PortOverride reach(m_stoppable->port());
    Connection connection;
    connection.setConnectionString(morvik::composeConnectionString(m_stoppable->workingSettings()));
    QCOMPARE(errorOf([&] { connection.Open(); }), QString());
    Command command;
    command.setActiveConnection(&connection);
    QVariant before;
    QCOMPARE(errorOf([&] { before = backendOf(command); }), QString());

    m_stoppable->pause();
    try {
        backendOf(command);
        QFAIL("a query ran on a stopped server");
    } catch (const DatabaseError& error) {
        qInfo("lost connection: SQLSTATE %s, %s", qPrintable(error.sqlState()),
              qPrintable(error.message()));
    }
    // The lost connection is done with: it counts as closed, and opening it again tries a
    // fresh login, which the stopped server refuses.
    QCOMPARE(connection.State(), ObjectState::Closed);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, backendOf(command));
    try {
        connection.Open();
        QFAIL("a stopped server took a login");
    } catch (const DatabaseError& error) {
        QVERIFY2(error.message().contains(u"Connection refused"_s), qPrintable(error.message()));
    }

    m_stoppable->resume();
    QVariant after;
    QCOMPARE(errorOf([&] {
                 connection.Open();
                 after = backendOf(command);
             }),
             QString());
    // An invalid value would also differ from the one before, so it is ruled out first.
    QVERIFY(after.isValid());
    QVERIFY(after != before);
}

void ConnectionFaultsTest::longLivedInstanceWorksAgainOnceTheServerIsBack_data()
{
    QTest::addColumn<DatabaseCall>("call");
    QTest::addColumn<bool>("queriedWhileDown");

    const DatabaseCall insertQuery = [](clsDatabase& db) {
        db.insert_query(u"SELECT 1"_s);
    };
    const DatabaseCall selectQuery = [](clsDatabase& db) {
        // A failed QCOMPARE records the failure and leaves the lambda, not the test function
        // around it.
        QCOMPARE(db.select_query(u"SELECT 1"_s), 1);
    };
    const DatabaseCall getID = [](clsDatabase& db) {
        QCOMPARE(db.getID(userLookup, 0, {u"test"_s, u"secret"_s}), 1);
    };
    // With false the server is back before the next query. With true a second query fails on the
    // stopped server first, so the instance has also tried to connect in vain by then.
    QTest::newRow("insert_query") << insertQuery << false;
    QTest::newRow("select_query") << selectQuery << false;
    QTest::newRow("getID") << getID << false;
    QTest::newRow("insert_query, also while down") << insertQuery << true;
    QTest::newRow("select_query, also while down") << selectQuery << true;
    QTest::newRow("getID, also while down") << getID << true;
}

void ConnectionFaultsTest::longLivedInstanceWorksAgainOnceTheServerIsBack()
{
    QFETCH(DatabaseCall, call);
    QFETCH(bool, queriedWhileDown);
    const PortOverride reach(m_stoppable->port());
    // The instance takes its server, user and password from the settings file, so this comes
    // before conopen().
    morvik::writeSettingsFile(m_stoppable->workingSettings());
    clsDatabase db;
    // True here, where the call opens the connection; the same call gives false at the end of the
    // test, where it is open already. False alone is therefore no sign of a failure.
    QVERIFY(db.conopen());
    QVariant before;
    QCOMPARE(errorOf([&] {
                 call(db);
                 before = backendOf(db);
             }),
             QString());

    m_stoppable->pause();
    // Nothing knew of the loss before this query, so it fails with the driver's words alone.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, call(db));
    QVERIFY(m_screen->boxes.shown.isEmpty());
    if (queriedWhileDown) {
        // Known to be lost, the connection no longer counts as open: the next query tries to
        // open it again and reports why it cannot.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, call(db));
        QCOMPARE(m_screen->boxes.texts(), QStringList{connectFailed});
        const QString detail = m_screen->boxes.shown.first().detail;
        QVERIFY2(detail.contains(u"Connection refused"_s), qPrintable(detail));
    }
    // 0 for the rows that queried once and 1 for the others; the checks below ask that recovering
    // adds none.
    const qsizetype boxesWhileDown = m_screen->boxes.shown.size();

    m_stoppable->resume();
    QVariant after;
    QCOMPARE(errorOf([&] {
                 // The call under test goes first, so it is the one that has to open the
                 // connection again; backendOf() then finds it open.
                 call(db);
                 after = backendOf(db);
             }),
             QString());
    QVERIFY(after != before);
    QCOMPARE(m_screen->boxes.shown.size(), boxesWhileDown);
    QVERIFY(!db.conopen()); // open, and nothing to report
    QCOMPARE(m_screen->boxes.shown.size(), boxesWhileDown);
}

void ConnectionFaultsTest::serverStoppedDuringTheLookupIsReported()
{
    const PortOverride reach(m_stoppable->port());
    morvik::writeSettingsFile(m_stoppable->workingSettings());
    int setupShown = 0;
    int ended = 0;
    LoginForm login([&setupShown] { ++setupShown; }, [&ended] { ++ended; });
    login.Show();
    login.txtPassword()->setText(u"secret"_s);

    {
        StopDuringLookup stopper(*m_stoppable);
        // Pressing OK before the table is locked could let the lookup finish before anything stops
        // it.
        if (!stopper.waitUntilLocked())
            QFAIL(qPrintable(stopper.problem())); // asked only now: it waits for the end
        // Blocks this thread until the lookup fails: the login opens its own connection, its query
        // queues for tbl_user, and the stopper's thread sees that and stops the server.
        login.cmdOK_Click();
        // Asked before the boxes are checked: it tells a lookup cut off as planned from one that
        // failed for another reason.
        const QString problem = stopper.problem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    QCOMPARE(m_screen->boxes.texts(), QStringList{lookupFailed});
    QCOMPARE(m_screen->boxes.shown.first().icon, MessageIcon::Critical);
    const QString detail = m_screen->boxes.shown.first().detail;
    QVERIFY2(detail.contains(u"connection"_s, Qt::CaseInsensitive), qPrintable(detail));
    QVERIFY(login.isLoaded());
    QVERIFY(login.window()->isVisible());
    QCOMPARE(login.txtUserName()->text(), u"test"_s);
    QCOMPARE(login.txtPassword()->text(), u"secret"_s);
    // A login cut off in its lookup stays on its own screen, unlike one that cannot connect at
    // all, which hands back to setup.
    QCOMPARE(setupShown, 0);
    QCOMPARE(ended, 0);

    // Every press opens a connection of its own: once the server is back, the login works.
    m_stoppable->resume();
    login.cmdOK_Click();
    QCOMPARE(m_screen->boxes.texts().last(), loggedOn);
    QCOMPARE(ended, 1);
    login.Unload();
    processQueuedEvents();
}

void ConnectionFaultsTest::settingsCannotAddOrChangeAnEntry_data()
{
    QTest::addColumn<ConnectionSettings>("settings");
    QTest::addColumn<QString>("reason");

    // Each value would log in (to the database postgres) if its tail became an entry of its
    // own, so a connection that opens shows that it did.
    const ConnectionSettings working = workingSettings();
    const QString otherDatabase = u";Database=postgres"_s;
    QTest::newRow("server adds a database")
        << ConnectionSettings{working.server + otherDatabase, working.user, working.password}
        << working.server + otherDatabase;
    // The user setting is a wrong one, so a login could succeed only through the Uid in the server
    // name.
    QTest::newRow("server adds a user")
        << ConnectionSettings{working.server + u";Uid="_s + working.user, u"nobody"_s,
                              working.password}
        << working.server + u";Uid="_s + working.user;
    // An undoubled '}' would end the quoted value, and the rest would be read as an entry. The
    // reason starts with that brace, so the driver has to have received it as part of the name.
    QTest::newRow("server closes its brace")
        << ConnectionSettings{working.server + u"}"_s + otherDatabase, working.user,
                              working.password}
        << u"}"_s + otherDatabase;
    QTest::newRow("user adds a database")
        << ConnectionSettings{working.server, working.user + otherDatabase, working.password}
        << working.user + otherDatabase;
    QTest::newRow("user closes its brace")
        << ConnectionSettings{working.server, working.user + u"}"_s + otherDatabase,
                              working.password}
        << u"}"_s + otherDatabase;
    // The message must not show the password, so the two password rows look for the refusal and
    // not for the value.
    QTest::newRow("password adds a database")
        << ConnectionSettings{working.server, working.user, working.password + otherDatabase}
        << u"password authentication failed"_s;
    // The tail uses up the brace that quoting adds at the end. With a password p and no doubling,
    // the string would read Pwd={p};Database=postgres;x={}, which is well formed.
    QTest::newRow("password closes its brace")
        << ConnectionSettings{working.server, working.user,
                              working.password + u"}"_s + otherDatabase + u";x={"_s}
        << u"password authentication failed"_s;
}

void ConnectionFaultsTest::settingsCannotAddOrChangeAnEntry()
{
    QFETCH(ConnectionSettings, settings);
    QFETCH(QString, reason);

    testOnSetupScreen(settings);
    QCOMPARE(m_screen->boxes.texts(), (QStringList{connectFailed, testFailed}));
    // The driver names the whole value as one server or user name.
    const QString detail = m_screen->boxes.shown.first().detail;
    QVERIFY2(detail.contains(reason), qPrintable(detail));
    QVERIFY2(!detail.contains(settings.password), "the message shows the password");
    QCOMPARE(m_loginShown, 0);
}

void ConnectionFaultsTest::settingsReachTheServerAsTyped()
{
    // Quotes, "--", '=', ';', braces, a tab and a C0 character, through the boxes, the
    // settings file and the connection string.
    const morvik::test::TestServer& server = testServer();
    testOnSetupScreen({server.host, server.oddUser, server.oddPassword});
    QCOMPARE(m_screen->boxes.texts(), QStringList{connected});
    clsDatabase* db = m_setup->objDatabase();
    QVERIFY(db);
    morvik::Integer found = 0;
    QCOMPARE(errorOf([&] {
                 // The server itself is asked who is logged in. The SELECT gives its 1 only if the
                 // session's user equals the bound name, so both the settings and the parameter
                 // have to carry the odd name whole.
                 found = db->getID(u"SELECT 1 WHERE current_user = ?"_s, 0, {server.oddUser});
             }),
             QString());
    QCOMPARE(found, 1);
}

void ConnectionFaultsTest::nulInASettingFailsTheConnection_data()
{
    QTest::addColumn<ConnectionSettings>("settings");

    // The driver would end the connection string at the NUL: the entries after it would go,
    // and a password would count for as much of it as comes before the NUL.
    const ConnectionSettings working = workingSettings();
    QTest::newRow("server name") << ConnectionSettings{working.server + nul + u"x"_s, working.user,
                                                       working.password};
    QTest::newRow("user name") << ConnectionSettings{working.server, working.user + nul + u"x"_s,
                                                     working.password};
    QTest::newRow("password") << ConnectionSettings{working.server, working.user,
                                                    working.password + nul + u"x"_s};
}

void ConnectionFaultsTest::nulInASettingFailsTheConnection()
{
    QFETCH(ConnectionSettings, settings);
    morvik::writeSettingsFile(settings);
    // The file has to give the NUL back first; otherwise the failure below could not be laid to
    // the connection.
    const std::optional<ConnectionSettings> stored = morvik::readSettingsFile();
    QVERIFY(stored);
    QCOMPARE(*stored, settings);

    clsDatabase db;
    QVERIFY(!db.conopen());
    QCOMPARE(m_screen->boxes.texts(), QStringList{connectFailed});
    const QString detail = m_screen->boxes.shown.first().detail;
    QVERIFY2(detail.contains(u"NUL character"_s), qPrintable(detail));
}

void ConnectionFaultsTest::nulInAQueryIsRefused_data()
{
    QTest::addColumn<DatabaseCall>("call");

    // Each would give a row if the driver cut the text or the value at the NUL.
    QTest::newRow("SQL text") << DatabaseCall(
        [](clsDatabase& db) { db.select_query(u"SELECT 1"_s + nul + u" WHERE false"_s); });
    QTest::newRow("bound value") << DatabaseCall([](clsDatabase& db) {
        db.getID(userLookup, 0, {u"test"_s, u"secret"_s + nul + u"x"_s});
    });
}

void ConnectionFaultsTest::nulInAQueryIsRefused()
{
    QFETCH(DatabaseCall, call);
    morvik::writeSettingsFile(workingSettings());
    clsDatabase db;
    try {
        call(db);
        QFAIL("the query ran");
    } catch (const DatabaseError& error) {
        QVERIFY2(error.message().contains(u"NUL character"_s), qPrintable(error.message()));
    }
    // The instance goes on working.
    morvik::Integer found = 0;
    // conopen() is not called in this test: the query opens the connection by itself when needed.
    QCOMPARE(errorOf([&] {
                 found = db.getID(userLookup, 0, {u"test"_s, u"secret"_s});
             }),
             QString());
    QCOMPARE(found, 1);
    // A refused query reaches the caller as an exception, without a message box.
    QVERIFY(m_screen->boxes.shown.isEmpty());
}

void ConnectionFaultsTest::nulInTheLoginMatchesNoUser()
{
    morvik::writeSettingsFile(workingSettings());
    int ended = 0;
    LoginForm login([] {}, [&ended] { ++ended; });
    login.Show();
    // Cut at the NUL this would be the right password, so a login that gets through would show the
    // cut.
    const QString password = u"secret"_s + nul + u"anything"_s;
    login.txtPassword()->setText(password);
    // A box that drops the character would hand the login another text, and the checks below would
    // then say nothing about a NUL.
    if (login.txtPassword()->text() != password)
        QSKIP("the password box does not keep a NUL character");
    login.cmdOK_Click();

    QCOMPARE(ended, 0);
    QCOMPARE(m_screen->boxes.texts(), QStringList{lookupFailed});
    QVERIFY2(m_screen->boxes.shown.first().detail.contains(u"NUL character"_s),
             qPrintable(m_screen->boxes.shown.first().detail));
    QVERIFY(login.isLoaded());
    login.Unload();
    processQueuedEvents();
}

QTEST_MAIN(ConnectionFaultsTest)
#include "tst_connectionfaults.moc"
