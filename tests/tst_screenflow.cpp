/*
 * Drives the setup screen and the login dialog through a ScreenFlow and checks which window is
 * loaded, which message boxes were recorded and whether the flow has called its end callback. init
 * builds fresh surroundings and then the flow, and cleanup takes them down in the opposite order,
 * so each test begins with its own log, settings and boxes. A test calls start first, and
 * passSetup after it where the login dialog is wanted. The end callback only counts in m_ended, so
 * the test process itself keeps running.
 */
#include "RecordingMessageBoxes.h"
#include "ScreenFlow.h"
#include "SettingsFile.h"
#include "SetupScreenFixture.h"
#include "TemporarySystemFolder.h"
#include "TemporaryUserFiles.h"
#include "TestServer.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using morvik::ScreenFlow;
using morvik::test::RecordingMessageBoxes;
using morvik::test::TemporaryUserFiles;

namespace {

} // namespace

class ScreenFlowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startsOnTheSetupScreenFilledFromTheLog();
    void missingLogIsReportedBeforeTheScreenOpens();
    void successfulTestHandsOverToTheLogin();
    void loginSuccessEndsTheApplication();
    void cancelEndsWithoutDatabaseAccess();
    void loginConnectionFailureReloadsTheSetupScreen();
    void closingEitherWindowEnds_data();
    void closingEitherWindowEnds();

private:
    // Types the working settings into the setup screen and presses Test.
    void passSetup();

    // Declared before m_flow and so destroyed after it, the same order that cleanup keeps.
    std::optional<morvik::test::ScreenSurroundings> m_screen;
    std::unique_ptr<ScreenFlow> m_flow;
    // A count rather than a flag, so that an end announced twice fails the comparisons with 1.
    int m_ended = 0;
};

void ScreenFlowTest::initTestCase()
{
    // An exception must not leave a slot that Qt calls, so it becomes a failure here. After a
    // failed initTestCase Qt Test runs none of the test functions.
    try {
        morvik::test::testServer();
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
}

void ScreenFlowTest::init()
{
    m_screen.emplace();
    m_ended = 0;
    // The flow is made but not started, because missingLogIsReportedBeforeTheScreenOpens has to
    // remove the log before start.
    m_flow = std::make_unique<ScreenFlow>([this] { ++m_ended; });
}

void ScreenFlowTest::cleanup()
{
    m_flow->unloadAll();
    m_flow.reset();
    QCoreApplication::processEvents(); // let unloaded windows go
    m_screen.reset();
}

// Needs start to have run. The hand-over is complete on return: the callers use the login dialog
// on the next line without processing events.
void ScreenFlowTest::passSetup()
{
    morvik::DatabaseForm& setup = m_flow->frmDatabase();
    morvik::test::testOnSetupScreen(setup, morvik::test::workingSettings());
}

void ScreenFlowTest::startsOnTheSetupScreenFilledFromTheLog()
{
    m_flow->start();
    QVERIFY(m_flow->frmDatabase().isLoaded());
    QVERIFY(m_flow->frmDatabase().window()->isVisible());
    QVERIFY(!m_flow->frmLogin().isLoaded());
    QCOMPARE(m_flow->frmDatabase().txtservername()->text(), u"127.0.0.1"_s);
    QVERIFY(m_screen->boxes.shown.isEmpty());
}

void ScreenFlowTest::missingLogIsReportedBeforeTheScreenOpens()
{
    QFile::remove(m_screen->systemFolder().logPath());
    // Starts as true, so the check below also fails if no message comes up and the hook never
    // runs.
    bool visibleDuringMessage = true;
    m_screen->boxes.whileShown = [&](const morvik::MessageBoxRequest&) {
        QWidget* window = m_flow->frmDatabase().window();
        visibleDuringMessage = window && window->isVisible();
    };
    m_flow->start();
    QCOMPARE(m_screen->boxes.texts(),
             QStringList{u"SqlServer 2000 Not Installed Properly ....."_s});
    QVERIFY(!visibleDuringMessage);
    QVERIFY(m_flow->frmDatabase().window()->isVisible());
    QVERIFY(m_flow->frmDatabase().txtservername()->text().isEmpty());
}

void ScreenFlowTest::successfulTestHandsOverToTheLogin()
{
    m_flow->start();
    // Starts as false for the same reason as its opposite above: only a message shown over a
    // visible setup screen can set it.
    bool setupVisibleDuringMessage = false;
    m_screen->boxes.whileShown = [&](const morvik::MessageBoxRequest&) {
        QWidget* window = m_flow->frmDatabase().window();
        setupVisibleDuringMessage = window && window->isVisible();
    };
    passSetup();
    QCOMPARE(m_screen->boxes.texts(), QStringList{u"Connect to successfuly"_s});
    QVERIFY(setupVisibleDuringMessage);
    QVERIFY(!m_flow->frmDatabase().isLoaded());
    QVERIFY(m_flow->frmLogin().isLoaded());
    QVERIFY(m_flow->frmLogin().window()->isVisible());
    QCOMPARE(m_flow->frmLogin().txtUserName()->text(), u"test"_s);

    // The end after a closed window comes from the event loop, as closingEitherWindowEnds shows,
    // so pending events run before the count is read.
    QCoreApplication::processEvents();
    QCOMPARE(m_ended, 0); // the hand-over keeps the application running
}

void ScreenFlowTest::loginSuccessEndsTheApplication()
{
    m_flow->start();
    passSetup();
    morvik::LoginForm& login = m_flow->frmLogin();
    login.txtPassword()->setText(u"secret"_s);
    login.cmdOK_Click();
    QCOMPARE(m_screen->boxes.texts().last(), u"logon sucess full"_s);
    // Already counted when the click handler returns, unlike the end after a closed window.
    QCOMPARE(m_ended, 1);
}

void ScreenFlowTest::cancelEndsWithoutDatabaseAccess()
{
    m_flow->start();
    passSetup();
    // Without settings any database access would fail with "Connect to fail".
    QFile::remove(m_screen->files().settingsFile());
    // passSetup has left a box of its own, so the count is compared with this one and not with
    // zero.
    const qsizetype boxesBefore = m_screen->boxes.shown.size();
    m_flow->frmLogin().cmdCancel_Click();
    QCOMPARE(m_ended, 1);
    QCOMPARE(m_screen->boxes.shown.size(), boxesBefore);
}

void ScreenFlowTest::loginConnectionFailureReloadsTheSetupScreen()
{
    m_flow->start();
    passSetup();
    morvik::ConnectionSettings wrong = morvik::test::workingSettings();
    wrong.password = u"not-the-password"_s;
    // Written after passSetup, whose successful Test stores the working settings. The login dialog
    // is already loaded, yet the wrong password takes effect, since the settings are read at the
    // click.
    morvik::writeSettingsFile(wrong);

    morvik::LoginForm& login = m_flow->frmLogin();
    login.txtPassword()->setText(u"secret"_s);
    login.cmdOK_Click();
    QCOMPARE(m_screen->boxes.texts().last(), u"Connect to fail"_s);
    QVERIFY(!login.isLoaded());
    morvik::DatabaseForm& setup = m_flow->frmDatabase();
    QVERIFY(setup.isLoaded());
    QVERIFY(setup.window()->isVisible());
    // Loaded afresh: the detection ran again, the other boxes start empty.
    QCOMPARE(setup.txtservername()->text(), u"127.0.0.1"_s);
    QVERIFY(setup.txtusername()->text().isEmpty());

    // The setup screen's connection from the first Test is released, so the values now
    // typed are the ones tested.
    setup.txtusername()->setText(wrong.user);
    setup.txtpassword()->setText(wrong.password);
    setup.btntest_Click();
    // The list still holds the boxes of the first Test and of the login, so only the last two are
    // compared.
    QCOMPARE(m_screen->boxes.texts().mid(m_screen->boxes.texts().size() - 2),
             (QStringList{u"Connect to fail"_s, u"Connection fail"_s}));
    passSetup();
    QCOMPARE(m_screen->boxes.texts().last(), u"Connect to successfuly"_s);
    QVERIFY(m_flow->frmLogin().isLoaded());
    QCOMPARE(m_ended, 0);
}

void ScreenFlowTest::closingEitherWindowEnds_data()
{
    QTest::addColumn<bool>("onLogin");
    QTest::newRow("setup screen") << false;
    QTest::newRow("login dialog") << true;
}

void ScreenFlowTest::closingEitherWindowEnds()
{
    QFETCH(bool, onLogin);
    m_flow->start();
    if (onLogin)
        passSetup();
    // The forms are of different classes, and the conditional needs one common type for both
    // branches, hence the casts to Form.
    morvik::Form& form = onLogin ? static_cast<morvik::Form&>(m_flow->frmLogin())
                                 : static_cast<morvik::Form&>(m_flow->frmDatabase());
    QVERIFY(form.window()->close());
    QVERIFY(!form.isLoaded());
    QCOMPARE(m_ended, 0); // the end comes once control is back in the event loop
    QTRY_COMPARE(m_ended, 1);
}

QTEST_MAIN(ScreenFlowTest)
#include "tst_screenflow.moc"
