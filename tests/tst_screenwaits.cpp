// The screens while they wait for a database server that does not answer: the window stays
// alive, a progress box comes up and cancels, input is held back, and a lookup that the
// server stalls ends at the query timeout. Against a listener that never answers and against
// a PostgreSQL server of the test's own whose tbl_user sleeps.
#include "ConnectionSettings.h"
#include "EventQueue.h"
#include "LoginForm.h"
#include "PortOverride.h"
#include "PrivateServer.h"
#include "RecordingMessageBoxes.h"
#include "ScreenFlow.h"
#include "SettingsFile.h"
#include "SetupScreenFixture.h"
#include "SilentServer.h"
#include "TemporarySystemFolder.h"
#include "TemporaryUserFiles.h"
#include "TestServer.h"
#include "WaitIndicator.h"
#include "WaitProgressBox.h"
#include "WaitTexts.h"
#include "clsDatabase.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using morvik::ConnectionSettings;
using morvik::ScreenFlow;
using morvik::test::PortOverride;
using morvik::test::PrivateServer;
using morvik::test::processQueuedEvents;
using morvik::test::RecordingMessageBoxes;
using morvik::test::SilentServer;
using morvik::test::TemporarySystemFolder;
using morvik::test::TemporaryUserFiles;
using morvik::test::testServer;
using morvik::test::workingSettings;
using std::chrono::milliseconds;

namespace {

const QString connected = u"Connect to successfuly"_s;
const QString lookupFailed = u"The user could not be looked up."_s;

// Runs `action` `after` from now, inside the wait that follows, unless `scope` has gone.
void during(const QObject& scope, milliseconds after, std::function<void()> action)
{
    // A coarse timer may be 5 percent off, about 42 ms at 850 ms, which is near the 50 ms between
    // the latest allowed box and the press. With `scope` as context, Qt drops the call once that
    // object is destroyed.
    QTimer::singleShot(after, Qt::PreciseTimer, &scope, std::move(action));
}

// Counts the paint events of a window.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* window)
        : m_window(window)
    {
        // The filter sees the window's events before the window does. The counter has to live as
        // long as the paints are to be counted.
        window->installEventFilter(this);
    }
    ~PaintCounter() override
    {
        // The pointer is null once the window has been destroyed, which can happen before the
        // counter goes, as when a test closes the setup screen.
        if (m_window)
            m_window->removeEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // The event is passed on, so counting does not keep the window from painting.
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

// The click on Test or OK returns only when the wait is over. Each test therefore queues its
// actions with timers first, then clicks, and looks at the results after the click has returned.
// The timers fire because the wait keeps an event loop running. A PortOverride decides which
// server the click reaches: the silent one, the stalling one, or the ordinary test server when
// none is in place.
class ScreenWaitsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void testOnASilentServerCanBeCancelled_data();
    void testOnASilentServerCanBeCancelled();
    void inputDuringATestHasNoEffect();
    void stalledLookupIsReportedAtTheQueryTimeout();
    void cancelledLoginLeavesTheDialogAsItWas_data();
    void cancelledLoginLeavesTheDialogAsItWas();

private:
    morvik::DatabaseForm& setup() { return m_flow->frmDatabase(); }
    // The login dialog as after a successful Test, its settings reaching `settings`.
    morvik::LoginForm& showLogin(const ConnectionSettings& settings);
    void enterSettings(const ConnectionSettings& settings);

    // Started once for the whole run, since its altered table serves each test that needs it, and
    // stopped in cleanupTestCase.
    std::unique_ptr<PrivateServer> m_stalling;
    // Installed by address, so cleanupTestCase takes it out again while it still exists.
    morvik::WaitProgressBox m_waitBox;
    std::optional<morvik::test::ScreenSurroundings> m_screen;
    std::unique_ptr<ScreenFlow> m_flow;
    int m_ended = 0;
};

void ScreenWaitsTest::initTestCase()
{
    try {
        testServer();
        m_stalling = std::make_unique<PrivateServer>(
            QDir(QStringLiteral(MORVIK_PRIVATE_SERVERS_DIR)).filePath(u"stalling"_s));
        // Its tbl_user becomes a view that sleeps for an hour before it gives a row.
        const TemporaryUserFiles files;
        // Leads conopen to the private server. It ends with the try block, so the tests start
        // without an override.
        const PortOverride reach(m_stalling->port());
        morvik::writeSettingsFile(m_stalling->workingSettings());
        morvik::clsDatabase db;
        QVERIFY(db.conopen());
        // The rename frees the name for the view. The view selects r.*, so a lookup finds the same
        // columns as before and differs only in the sleep.
        db.insert_query(u"ALTER TABLE tbl_user RENAME TO tbl_user_rows"_s);
        db.insert_query(
            u"CREATE VIEW tbl_user AS SELECT r.* FROM tbl_user_rows r, pg_sleep(3600)"_s);
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
    // Installed after the preparation above, which therefore connects without this indicator.
    morvik::installWaitIndicator(&m_waitBox);
}

void ScreenWaitsTest::init()
{
    m_screen.emplace();
    m_ended = 0;
    m_flow = std::make_unique<ScreenFlow>([this] { ++m_ended; });
    m_flow->start();
    // The window is up and active before a test starts its clock, so its first appearance is not
    // part of the measured times.
    QVERIFY(QTest::qWaitForWindowActive(setup().window()));
}

void ScreenWaitsTest::cleanup()
{
    m_flow->unloadAll();
    processQueuedEvents();
    m_flow.reset();
    m_screen.reset();
    // Checked after each test, whichever way its wait ended: neither the progress box nor a busy
    // cursor may stay behind.
    QVERIFY(!m_waitBox.box());
    QVERIFY(!QGuiApplication::overrideCursor());
}

void ScreenWaitsTest::cleanupTestCase()
{
    morvik::installWaitIndicator(nullptr);
    m_stalling.reset();
}

// Only fills in the boxes. The tests press Test themselves, once their timers and the port
// override are in place.
void ScreenWaitsTest::enterSettings(const ConnectionSettings& settings)
{
    morvik::test::enterOnSetupScreen(setup(), settings);
}

void ScreenWaitsTest::testOnASilentServerCanBeCancelled_data()
{
    QTest::addColumn<QString>("press");

    QTest::newRow("Cancel") << u"button"_s;
    QTest::newRow("Esc") << u"escape"_s;
    QTest::newRow("the setup window's close box") << u"close"_s;
}

// Three timers work during the one click: `watcher` looks for the box every 5 ms, `repaint` asks
// the setup window for a paint every 50 ms, and the press comes at 850 ms. The times are taken
// from `clock`, which starts just before the click, and are checked once it has returned.
void ScreenWaitsTest::testOnASilentServerCanBeCancelled()
{
    QFETCH(QString, press);

    const SilentServer silent;
    const ConnectionSettings settings = workingSettings();
    enterSettings(settings);
    const QObject scope; // the actions below end with the test
    QElapsedTimer clock;
    // Minus one means that it never happened, and the range checks below reject it.
    qint64 boxAfter = -1, pressedAfter = -1;
    QString boxText;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, &scope, [&] {
        QDialog* box = m_waitBox.box();
        // Only the first sight of the box is recorded, later ticks leave the time alone.
        if (boxAfter < 0 && box && box->isVisible()) {
            boxAfter = clock.elapsed();
            boxText = box->findChild<QLabel*>()->text();
        }
    });
    watcher.start(5);
    QTimer repaint;
    // update() only queues a paint, which arrives if the wait really processes events. Some 17
    // requests (850 / 50) fall before the press, and the check asks for five paints.
    QObject::connect(&repaint, &QTimer::timeout, &scope, [this] { setup().window()->update(); });
    repaint.start(50);
    const PaintCounter paints(setup().window());
    // Later than the 800 ms by which the box must be up, so a press always has a box to go to when
    // the timing holds.
    during(scope, 850ms, [&] {
        QDialog* box = m_waitBox.box();
        if (!box)
            return;
        pressedAfter = clock.elapsed();
        if (press == u"button"_s) {
            QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
        } else if (press == u"escape"_s) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            // Sent to the QWindow, where a close from the window system arrives, instead of
            // calling close() on the widget.
            QCloseEvent close;
            QCoreApplication::sendEvent(setup().window()->windowHandle(), &close);
        }
    });

    qint64 returnedAfter = 0;
    {
        // Limited to this block, so that the second Test at the end reaches the ordinary server
        // and succeeds.
        const PortOverride reach(silent.port());
        clock.start();
        setup().btntest()->click();
        returnedAfter = clock.elapsed();
    }
    // In the close row the setup window unloads while events are processed below, and a repaint
    // tick then would call update() on a window that is gone.
    watcher.stop();
    repaint.stop();

    // Not before 400 ms, so that a quick answer brings up no box, and before 800 ms, so that it is
    // there for the press.
    QVERIFY2(boxAfter >= 400 && boxAfter < 800, qPrintable(u"box after %1 ms"_s.arg(boxAfter)));
    QCOMPARE(boxText, u"Connecting to %1\u2026"_s.arg(settings.server));
    QVERIFY2(paints.paints >= 5, qPrintable(u"%1 paint events"_s.arg(paints.paints)));
    QVERIFY2(pressedAfter > 0 && returnedAfter - pressedAfter < 200,
             qPrintable(u"returned %1 ms after the press"_s.arg(returnedAfter - pressedAfter)));
    // A cancelled Test is no failure to report: no box comes up and the login does not open.
    QVERIFY(m_screen->boxes.shown.isEmpty());
    QVERIFY(!m_flow->frmLogin().isLoaded());

    if (press == u"close"_s) {
        // Cancel first, then the close: the setup screen unloads and the application ends.
        QVERIFY(setup().isLoaded());
        // The close is held until the click has returned, so the screen is not unloaded beneath
        // its own running handler. Processing events then carries it out.
        QCOMPARE(m_ended, 0);
        processQueuedEvents();
        QTRY_COMPARE(m_ended, 1);
        QVERIFY(!setup().isLoaded());
        QVERIFY(m_screen->boxes.shown.isEmpty());
        return;
    }
    // The screen stays with its values, and a second Test works.
    QCOMPARE(setup().txtservername()->text(), settings.server);
    QCOMPARE(setup().txtusername()->text(), settings.user);
    QCOMPARE(setup().txtpassword()->text(), settings.password);
    setup().btntest()->click();
    QCOMPARE(m_screen->boxes.texts(), QStringList{connected});
    QVERIFY(m_flow->frmLogin().isLoaded());
    QCOMPARE(m_ended, 0);
}

void ScreenWaitsTest::inputDuringATestHasNoEffect()
{
    const SilentServer silent;
    enterSettings(workingSettings());
    const QString server = setup().txtservername()->text();
    const QObject scope;
    // Goes straight to the widgets, so it tests that the input is held back and not merely that
    // the progress box covers them.
    const auto tryInput = [this] {
        QTest::mouseClick(setup().btntest(), Qt::LeftButton); // a second Test
        QTest::keyClicks(setup().txtservername(), u"typed"_s);
        QTest::keyClick(setup().txtusername(), Qt::Key_Return);
    };
    during(scope, 100ms, tryInput); // before the box is up
    during(scope, 700ms, tryInput); // while it is up
    // Proves that the box came up and that the wait was ended by its button. Without it the checks
    // below could pass with no wait at all.
    bool cancelled = false;
    during(scope, 900ms, [&] {
        if (QDialog* box = m_waitBox.box()) {
            cancelled = true;
            QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
        }
    });
    {
        const PortOverride reach(silent.port());
        setup().btntest()->click();
        // Run inside the override's block, so that a second Test, had one been queued, would meet
        // the silent server as well.
        processQueuedEvents(); // nothing held back arrives late
    }

    QVERIFY(cancelled);
    QCOMPARE(setup().txtservername()->text(), server);
    QVERIFY(m_screen->boxes.shown.isEmpty()); // no second Test ran
    QVERIFY(!m_waitBox.box());
}

// Takes the place of passSetup, which could not reach these servers. The caller sets the
// PortOverride, init has started the flow, and the user name is the one the dialog fills in
// itself.
morvik::LoginForm& ScreenWaitsTest::showLogin(const ConnectionSettings& settings)
{
    morvik::writeSettingsFile(settings);
    morvik::LoginForm& login = m_flow->frmLogin();
    setup().Unload(); // handed over as after a successful Test
    login.Show();
    login.txtPassword()->setText(u"secret"_s);
    return login;
}

void ScreenWaitsTest::stalledLookupIsReportedAtTheQueryTimeout()
{
    const PortOverride reach(m_stalling->port());
    // One second, written before the click that makes the lookup.
    m_screen->files().writeApplicationSetting(u"Database/QueryTimeout"_s, 1);
    morvik::LoginForm& login = showLogin(m_stalling->workingSettings());

    QElapsedTimer clock;
    clock.start();
    login.cmdOK()->click();
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(m_screen->boxes.texts(), QStringList{lookupFailed});
    // psqlODBC stops it at the query timeout, with the server's words.
    const QString reason = m_screen->boxes.shown.front().detail;
    QVERIFY2(reason.contains(u"statement timeout"_s), qPrintable(reason));
    // The view sleeps for 3,600 seconds and nothing cancels here, so only the timeout of 1 second
    // can end the click within this range.
    QVERIFY2(elapsed >= 1000 && elapsed < 3000, qPrintable(u"after %1 ms"_s.arg(elapsed)));
    QVERIFY(login.isLoaded());
    QVERIFY(!setup().isLoaded());
    QCOMPARE(m_ended, 0);
    // Typed keys are added to the text already there, so the box is emptied first.
    login.txtPassword()->clear();
    QTest::keyClicks(login.txtPassword(), u"again"_s); // the dialog takes input
    QCOMPARE(login.txtPassword()->text(), u"again"_s);
}

void ScreenWaitsTest::cancelledLoginLeavesTheDialogAsItWas_data()
{
    QTest::addColumn<bool>("whileLookingUp");

    QTest::newRow("while connecting") << false;
    QTest::newRow("while looking the user up") << true;
}

// The row chooses where the login gets stuck. The silent server never lets it connect. The
// stalling server does, and then sleeps in the lookup. The text of the wait box tells the two
// apart, which shows that the press came in the intended phase.
void ScreenWaitsTest::cancelledLoginLeavesTheDialogAsItWas()
{
    QFETCH(bool, whileLookingUp);

    const SilentServer silent;
    const PortOverride reach(whileLookingUp ? m_stalling->port() : silent.port());
    morvik::LoginForm& login =
        showLogin(whileLookingUp ? m_stalling->workingSettings() : workingSettings());
    const QObject scope;
    QString boxText;
    qint64 pressedAfter = -1;
    QElapsedTimer clock;
    during(scope, 850ms, [&] {
        if (QDialog* box = m_waitBox.box()) {
            boxText = box->findChild<QLabel*>()->text();
            pressedAfter = clock.elapsed();
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    clock.start();
    login.cmdOK()->click();
    const qint64 returnedAfter = clock.elapsed();

    QCOMPARE(boxText, whileLookingUp ? morvik::waitingText()
                                     : morvik::connectingText(workingSettings().server));
    QVERIFY2(pressedAfter > 0 && returnedAfter - pressedAfter < 200,
             qPrintable(u"returned %1 ms after the press"_s.arg(returnedAfter - pressedAfter)));
    // A message or an unload that was merely queued would show up now, before the checks.
    processQueuedEvents();
    QVERIFY(m_screen->boxes.shown.isEmpty());
    QVERIFY(login.isLoaded());
    QCOMPARE(login.txtUserName()->text(), u"test"_s);
    QCOMPARE(login.txtPassword()->text(), u"secret"_s);
    QVERIFY(!setup().isLoaded());
    QCOMPARE(m_ended, 0);
}

QTEST_MAIN(ScreenWaitsTest)
#include "tst_screenwaits.moc"
