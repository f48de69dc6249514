/*
 * Drives morvik::runWaiting, which runs a database job while the calling thread waits, through its
 * possible ends: a result, a failure, a cancel, no answer within the bound, and a refusal. wait()
 * turns the exceptions of such a call into an Outcome, and during() plants timer actions that fire
 * inside the wait's own event loop, where they press, type, close or look. A JobProbe shared with
 * the job tells what became of it after the caller let go. The later tests take the same path
 * through the forms and clsDatabase, against a driver that stalls on purpose. The driver has to be
 * registered before the first ODBC call, and one progress box serves the whole run, so a test that
 * installs another indicator must put it back.
 */
#include "DatabaseForm.h"
#include "DatabaseTimeouts.h"
#include "DatabaseWorker.h"
#include "Errors.h"
#include "EventQueue.h"
#include "LoginForm.h"
#include "ProbeJobs.h"
#include "RecordingMessageBoxes.h"
#include "SettingsFile.h"
#include "StalledDriver.h"
#include "TemporarySystemFolder.h"
#include "TemporaryUserFiles.h"
#include "WaitIndicator.h"
#include "WaitProgressBox.h"
#include "WaitTexts.h"
#include "clsDatabase.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using morvik::CancelledError;
using morvik::DatabaseError;
using morvik::DatabaseJob;
using morvik::NoAnswerError;
using morvik::Wait;
using morvik::test::DriverJob;
using morvik::test::JobProbe;
using morvik::test::SleepingJob;
using morvik::test::StalledDriverRegistration;
using std::chrono::milliseconds;

namespace {

// The window a database call keeps waiting, counting what reaches it.
class WaitingWindow final : public QWidget {
public:
    // The starting text and size matter to the tests: the text is compared after input was tried,
    // and a resize to 360 by 160 is a real change from 300 by 120.
    WaitingWindow()
        : button(new QPushButton(u"Test"_s, this))
        , edit(new QLineEdit(u"as typed"_s, this))
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(edit);
        layout->addWidget(button);
        // Counts the clicked signal rather than mouse events, so a press by the space bar would
        // show up here as well.
        QObject::connect(button, &QPushButton::clicked, this, [this] { ++clicks; });
        resize(300, 120);
    }

    // Both widgets are children of the window, which deletes them; the pointers are valid as long
    // as the window is.
    QPushButton* button;
    QLineEdit* edit;
    int clicks = 0;
    int paints = 0;
    int resizes = 0;
    int closes = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        QWidget::paintEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        ++resizes;
        QWidget::resizeEvent(event);
    }
    void closeEvent(QCloseEvent* event) override
    {
        // Accepting the event lets the close go through, so a close that gets this far both raises
        // the count and hides the window.
        ++closes;
        event->accept();
    }
};

// Names the work a data row asks for; makeJob turns it into a job. The kinds differ in what a
// cancel does to them, which decides whether the job can be expected to end soon after it was
// given up.
enum class JobKind {
    Sleeping,        // ends when cancelled
    IgnoringCancel,  // sleeps on, like a driver that does not cancel
    DriverStatement, // a statement in the stalled driver, which SQLCancel ends
    DriverLogin,     // a login in the stalled driver, which nothing ends
};

// `duration` applies to the two sleeping kinds; the driver kinds ignore it, since the driver
// decides how long they hang. The default of 10 s outlasts the cancels planted at 600 ms at the
// latest, so a job cannot end by itself before it is cancelled.
std::unique_ptr<DatabaseJob> makeJob(JobKind kind, const std::shared_ptr<JobProbe>& probe,
                                     milliseconds duration = 10s)
{
    switch (kind) {
    case JobKind::Sleeping:
        return std::make_unique<SleepingJob>(probe, duration);
    case JobKind::IgnoringCancel:
        // The third argument is the difference between the two sleeping kinds: with false the job
        // sleeps out its duration even after a cancel.
        return std::make_unique<SleepingJob>(probe, duration, false);
    case JobKind::DriverStatement:
        return std::make_unique<DriverJob>(
            probe, StalledDriverRegistration::stallingStatementsServer(), 1, u"SELECT 1"_s, 1);
    case JobKind::DriverLogin:
        return std::make_unique<DriverJob>(probe, StalledDriverRegistration::stalledServer(), 1);
    }
    // Each enumerator returns above; this covers a value outside the enumeration.
    return nullptr;
}

// Runs `action` on the user-interface thread `after` from now, inside the wait that follows,
// unless `scope` (which the action may use) has gone by then.
void during(const QObject& scope, milliseconds after, std::function<void()> action)
{
    // With `scope` as the timer's context, Qt drops the call once `scope` is destroyed. The
    // actions capture locals of the test by reference, so without this a test that returns early
    // would leave an action pointing at dead variables. The precise type keeps the moment within
    // about a millisecond, where a coarse timer may be off by 5 percent.
    QTimer::singleShot(after, Qt::PreciseTimer, &scope, std::move(action));
}

bool waitCursorShown()
{
    // Null when no override cursor is set, hence the check before its shape is read.
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

// How a wait ended, and when.
struct Outcome {
    // Set when runWaiting returned normally; after an error it stays null, and `message` holds a
    // value instead. The two tell success from failure.
    std::unique_ptr<DatabaseJob> job;
    std::optional<QString> message;             // of whatever error ended it
    std::optional<DatabaseError> databaseError; // when the job's own work failed
    bool cancelled = false;
    bool noAnswer = false;
    // Milliseconds on the clock the caller passed in, so it counts from when that clock was
    // started, not from the entry into wait().
    qint64 returnedAfter = 0;
};

// Runs the job and records how the call ended instead of letting the error out, so a test can
// check the time and the state after any ending. It needs no user-interface thread and is also
// called from a plain std::thread.
Outcome wait(std::unique_ptr<DatabaseJob> job, const Wait& what, const QElapsedTimer& clock)
{
    Outcome outcome;
    // Handlers are tried in order, so the kinds that set a flag or keep the error come before
    // Failure, which leaves just a message with no flag set. An exception of another type is not
    // caught here and would end the process if it left the thread function of a test.
    try {
        outcome.job = morvik::runWaiting(std::move(job), what);
    } catch (const CancelledError& error) {
        outcome.cancelled = true;
        outcome.message = error.message();
    } catch (const NoAnswerError& error) {
        outcome.noAnswer = true;
        outcome.message = error.message();
    } catch (const DatabaseError& error) {
        outcome.databaseError = error;
        outcome.message = error.message();
    } catch (const morvik::Failure& error) {
        outcome.message = error.message();
    }
    // Reached after a return and after a caught error alike, so both kinds of ending are timed in
    // the same way.
    outcome.returnedAfter = clock.elapsed();
    return outcome;
}

// Gives every wait up as soon as its event loop runs, as an operator pressing Cancel at once.
class CancellingIndicator final : public morvik::WaitIndicator {
public:
    CancellingIndicator()
    {
        // One shot for each wait: begin() starts it again for the next one.
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { m_cancel(); });
    }
    // Calling `cancel` right here would come before the wait is under way. A zero timer puts it
    // off until the event loop gets to run.
    void begin(const QString&, std::function<void()> cancel) override
    {
        m_cancel = std::move(cancel);
        m_timer.start(0);
    }
    void showProgress() override {}
    // Stops a cancel that has not fired yet, so that it cannot hit a wait that is already over.
    void end() override { m_timer.stop(); }

private:
    QTimer m_timer;
    std::function<void()> m_cancel;
};

} // namespace

// Lets JobKind be a column of test data, for addColumn and QFETCH. The macro specializes a Qt
// template, so it has to stand at global scope, after the anonymous namespace has closed.
Q_DECLARE_METATYPE(JobKind)

class DatabaseWaitsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs initTestCase once before the tests, and init and cleanup around each data row,
    // so every row gets a new window with its counters at zero.
    void initTestCase();
    void init();
    void cleanup();

    void progressBoxComesUpAfterItsDelay_data();
    void progressBoxComesUpAfterItsDelay();
    void windowKeepsPaintingDuringTheWait();
    void cancelGivesControlBackAtOnce_data();
    void cancelGivesControlBackAtOnce();
    void inputDuringTheWaitHasNoEffect();
    void closeRequestCancelsThenCloses_data();
    void closeRequestCancelsThenCloses();
    void callNotReturningIsAbandonedAtItsBound_data();
    void callNotReturningIsAbandonedAtItsBound();
    void resultOrFailureReachesTheCaller_data();
    void resultOrFailureReachesTheCaller();
    void timeoutsComeFromTheApplicationSettings_data();
    void timeoutsComeFromTheApplicationSettings();
    void endingWhileInsideTheDriverIsACleanExit();

    void testOfALoginThatNeverReturnsFailsAtItsBound();
    void driverEchoingTheConnectionStringShowsNoPassword();
    void lookupThatNeverReturnsIsReportedAtItsBound();
    void callOnAWaitingInstanceIsRefused();
    void cancelledFetchStopsAndReleasesItsStatement();
    void abandonedJobsAreCapped();

private:
    // Watches the wait that follows: when the box came up, and whether the cursor showed.
    void watch(const QElapsedTimer& clock);

    // Optional so that registration happens in initTestCase and not on construction. As the first
    // member it is destroyed last, after the box and the window.
    std::optional<StalledDriverRegistration> m_driver;
    // Installed by address and shared by the tests, so it has to live as long as waits can still
    // run.
    morvik::WaitProgressBox m_box;
    std::unique_ptr<WaitingWindow> m_window;
    QTimer m_watcher;
    // Milliseconds on the test's clock when the box was first seen visible; -1 means it has not
    // been seen.
    qint64 m_boxSeenAfter = -1;
    bool m_cursorSeen = false;
};

void DatabaseWaitsTest::initTestCase()
{
    m_driver.emplace(); // before the first ODBC call of the process
    // The pointer stays installed across the tests; abandonedJobsAreCapped replaces it for a while
    // and restores it.
    morvik::installWaitIndicator(&m_box);
}

void DatabaseWaitsTest::init()
{
    m_window = std::make_unique<WaitingWindow>();
    m_window->show();
    m_window->activateWindow();
    // Key events sent by the tests need an active window. If this fails, Qt Test skips the test
    // function for that row.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_boxSeenAfter = -1;
    m_cursorSeen = false;
}

void DatabaseWaitsTest::cleanup()
{
    // The handler set up by watch() refers to a clock that was local to the finished test, so it
    // must be gone before an event loop runs again. Disconnecting also keeps a later watch() from
    // adding a second handler beside the first.
    m_watcher.stop();
    m_watcher.disconnect();
    m_window.reset();
    // Checked after each test, whatever it was about: however a wait ended, it must have taken its
    // box and its cursor with it.
    QVERIFY(!m_box.box());
    QVERIFY(!QGuiApplication::overrideCursor());
}

// Polls from a timer that fires in the wait's event loop. `clock` is held by reference and has to
// stay alive until cleanup() disconnects the handler.
void DatabaseWaitsTest::watch(const QElapsedTimer& clock)
{
    m_watcher.setInterval(5);
    m_watcher.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_watcher, &QTimer::timeout, this, [this, &clock] {
        // Keeps the first sighting alone; with a poll every 5 ms the recorded time is late by
        // about that much.
        if (m_boxSeenAfter < 0 && m_box.box() && m_box.box()->isVisible())
            m_boxSeenAfter = clock.elapsed();
        // Once seen, the cursor stays seen, because it is gone again by the time the test checks.
        m_cursorSeen = m_cursorSeen || waitCursorShown();
    });
    m_watcher.start();
}

void DatabaseWaitsTest::progressBoxComesUpAfterItsDelay_data()
{
    QTest::addColumn<int>("duration");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("boxExpected");

    // The name holds a backslash and markup characters, and the label's text must come back equal
    // to the text handed in.
    const QString server = u"db.example.com\\SQL <b>2000</b>"_s;
    // 150 ms ends well before the 400 ms at which the box may first appear; the 1200 ms of the
    // other rows lasts past the look at the box at 850 ms.
    QTest::newRow("short statement: the cursor only") << 150 << morvik::waitingText() << false;
    QTest::newRow("long statement") << 1200 << morvik::waitingText() << true;
    QTest::newRow("long connection, the server as typed")
        << 1200 << morvik::connectingText(server) << true;
}

void DatabaseWaitsTest::progressBoxComesUpAfterItsDelay()
{
    const QObject scope; // the actions below end with the test
    QFETCH(int, duration);
    QFETCH(QString, text);
    QFETCH(bool, boxExpected);

    QString shownText, caption;
    bool modal = false, busyBar = false, cancelButton = false;
    // The box has to be up before 800 ms, so at 850 ms it can be inspected while a 1200 ms job is
    // still running. In the short row the test is over by then and the action is dropped with
    // `scope`. The findings go into locals, as the box no longer exists when they are checked.
    during(scope, 850ms, [&] {
        QDialog* box = m_box.box();
        if (!box)
            return;
        caption = box->windowTitle();
        modal = box->isModal();
        if (const auto* label = box->findChild<QLabel*>())
            shownText = label->text();
        // A progress bar whose minimum and maximum are both 0 shows a busy indicator instead of a
        // percentage.
        if (const auto* bar = box->findChild<QProgressBar*>())
            busyBar = bar->minimum() == 0 && bar->maximum() == 0;
        // Exactly one button, so that Cancel is the one choice offered.
        const auto buttons = box->findChildren<QPushButton*>();
        cancelButton = buttons.size() == 1 && buttons.front()->text() == u"Cancel"_s;
    });
    const auto probe = std::make_shared<JobProbe>();
    QElapsedTimer clock;
    clock.start();
    watch(clock);
    // The 10 s bound is far beyond the job's duration, so what ends the wait is the job's own
    // result.
    Outcome outcome =
        wait(makeJob(JobKind::Sleeping, probe, milliseconds(duration)), {text, 10s}, clock);

    QVERIFY(outcome.job);
    // The cast relies on makeJob having built a SleepingJob for this kind and on runWaiting
    // handing the same job back.
    QCOMPARE(static_cast<SleepingJob&>(*outcome.job).result, 42);
    // Holds for the short row too: the wait cursor does not depend on the box coming up.
    QVERIFY(m_cursorSeen);
    QVERIFY(!m_box.box()); // gone with the wait
    if (!boxExpected) {
        // Even one sighting by the 5 ms poll would have replaced the -1.
        QCOMPARE(m_boxSeenAfter, -1);
        return;
    }
    // Not before its time; later only by as much as a busy machine delays a timer.
    QVERIFY2(m_boxSeenAfter >= 400 && m_boxSeenAfter < 800,
             qPrintable(u"the box came up after %1 ms"_s.arg(m_boxSeenAfter)));
    QCOMPARE(caption, u"Morvik"_s);
    QVERIFY(modal);
    QCOMPARE(shownText, text);
    QVERIFY(busyBar);
    QVERIFY(cancelButton);
}

void DatabaseWaitsTest::windowKeepsPaintingDuringTheWait()
{
    const QObject scope; // the actions below end with the test
    QTimer repaint;
    // update() asks for a repaint, which arrives only if events are being handled. At 50 ms over a
    // wait of 1000 ms that is about 20 requests, of which 5 must get through, leaving room for
    // merged ones and a slow machine.
    QObject::connect(&repaint, &QTimer::timeout, m_window.get(), [this] { m_window->update(); });
    repaint.start(50);
    during(scope, 300ms, [this] { m_window->resize(360, 160); });
    // Counted from here, so the paints and resizes from showing the window do not help the test
    // pass.
    const int paintsBefore = m_window->paints;
    const int resizesBefore = m_window->resizes;

    const auto probe = std::make_shared<JobProbe>();
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome =
        wait(makeJob(JobKind::Sleeping, probe, 1000ms), {morvik::waitingText(), 10s}, clock);
    repaint.stop();

    QVERIFY(outcome.job);
    QVERIFY2(m_window->paints - paintsBefore >= 5,
             qPrintable(u"%1 paint events"_s.arg(m_window->paints - paintsBefore)));
    QVERIFY(m_window->resizes > resizesBefore);
    QCOMPARE(m_window->size(), QSize(360, 160));
}

void DatabaseWaitsTest::cancelGivesControlBackAtOnce_data()
{
    QTest::addColumn<JobKind>("kind");
    QTest::addColumn<QString>("press");
    // Whether the job is expected to be destroyed within 3 s of the cancel. False for work that
    // the cancel does not end: the sleeper still has most of its 10 s to go.
    QTest::addColumn<bool>("finishesInTheBackground");

    QTest::newRow("Cancel button") << JobKind::Sleeping << u"button"_s << true;
    QTest::newRow("Esc") << JobKind::Sleeping << u"escape"_s << true;
    QTest::newRow("the box's close box") << JobKind::Sleeping << u"close"_s << true;
    QTest::newRow("work that ignores the cancel")
        << JobKind::IgnoringCancel << u"button"_s << false;
    QTest::newRow("statement in the driver, ended by SQLCancel")
        << JobKind::DriverStatement << u"button"_s << true;
    QTest::newRow("login in the driver, which goes on")
        << JobKind::DriverLogin << u"escape"_s << false;
}

void DatabaseWaitsTest::cancelGivesControlBackAtOnce()
{
    const QObject scope; // the actions below end with the test
    QFETCH(JobKind, kind);
    QFETCH(QString, press);
    QFETCH(bool, finishesInTheBackground);

    QElapsedTimer clock;
    clock.start();
    qint64 pressedAfter = -1;
    // If no box is up at this moment, pressedAfter stays -1 and the first check below says so,
    // rather than a time being worked out from a press that did not happen.
    during(scope, 600ms, [&] {
        QDialog* box = m_box.box();
        if (!box)
            return;
        // Read before the press, so the time spent handling it counts towards the hand-back.
        pressedAfter = clock.elapsed();
        if (press == u"button"_s) {
            QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
        } else if (press == u"escape"_s) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            // Sent to the QWindow, where a close request from the window system arrives, so it
            // takes the same way through Qt as a real one.
            QCloseEvent close;
            QCoreApplication::sendEvent(box->windowHandle(), &close);
        }
    });
    const auto probe = std::make_shared<JobProbe>();
    // The 30 s bound lies beyond the job's 10 s, so running out of time cannot be what gives
    // control back.
    const Outcome outcome = wait(makeJob(kind, probe), {morvik::waitingText(), 30s}, clock);

    QVERIFY2(pressedAfter >= 0, "no progress box to press");
    QVERIFY(outcome.cancelled);
    QCOMPARE(outcome.message, u"Cancelled by the operator."_s);
    // From the press to the return of the call. A press at 600 ms must have the caller running
    // again before 800 ms, though the job itself could go on to 10 s.
    const qint64 handBack = outcome.returnedAfter - pressedAfter;
    QVERIFY2(handBack < 200, qPrintable(u"control came back after %1 ms"_s.arg(handBack)));
    // Polled rather than checked once, because control may be back before the job has been told of
    // the cancel.
    QTRY_VERIFY(probe->cancelCalled);
    if (finishesInTheBackground)
        QTRY_VERIFY_WITH_TIMEOUT(probe->destroyed, 3000); // and released what it owned
    else
        QVERIFY(!probe->destroyed);
    // Closing the progress box cancels the wait and must not reach the window behind it.
    QCOMPARE(m_window->closes, 0);
}

void DatabaseWaitsTest::inputDuringTheWaitHasNoEffect()
{
    const QObject scope; // the actions below end with the test
    // Mouse and keyboard both: a click, typed text, Return, and the space bar on the button, each
    // of which would change the count or the text if it got through.
    const auto tryInput = [this] {
        QTest::mouseClick(m_window->button, Qt::LeftButton);
        QTest::keyClicks(m_window->edit, u"typed"_s);
        QTest::keyClick(m_window->edit, Qt::Key_Return);
        QTest::keyClick(m_window->button, Qt::Key_Space);
    };
    during(scope, 100ms, tryInput); // before the box comes up
    during(scope, 700ms, tryInput); // while it is up
    const auto probe = std::make_shared<JobProbe>();
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome =
        wait(makeJob(JobKind::Sleeping, probe, 1000ms), {morvik::waitingText(), 10s}, clock);
    QVERIFY(outcome.job);
    // Runs the event loop once the wait is over, so input that had merely been put off would show
    // in the checks that follow.
    morvik::test::processQueuedEvents(); // nothing held back arrives late either

    QCOMPARE(m_window->clicks, 0);
    QCOMPARE(m_window->edit->text(), u"as typed"_s);
    // Once the wait is over, input works again.
    QTest::mouseClick(m_window->button, Qt::LeftButton);
    QCOMPARE(m_window->clicks, 1);
}

void DatabaseWaitsTest::closeRequestCancelsThenCloses_data()
{
    QTest::addColumn<int>("after");

    QTest::newRow("before the box is up") << 100;
    QTest::newRow("while the box is up") << 600;
}

void DatabaseWaitsTest::closeRequestCancelsThenCloses()
{
    const QObject scope; // the actions below end with the test
    QFETCH(int, after);

    // The job would run for 10 s, so a return soon after this moment can only come from the close
    // request.
    during(scope, milliseconds(after), [this] {
        QCloseEvent close; // what the window's close box sends
        QCoreApplication::sendEvent(m_window->windowHandle(), &close);
    });
    const auto probe = std::make_shared<JobProbe>();
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome =
        wait(makeJob(JobKind::Sleeping, probe), {morvik::waitingText(), 30s}, clock);

    // First the cancel: the caller sees it while the window is still open...
    QVERIFY(outcome.cancelled);
    // For the row at 100 ms the call must be back before 300 ms, for the row at 600 ms before 800
    // ms.
    QVERIFY2(outcome.returnedAfter < after + 200,
             qPrintable(u"returned after %1 ms"_s.arg(outcome.returnedAfter)));
    // The request was turned into a cancel and has not reached the widget yet. QTRY_COMPARE below
    // runs the event loop, which is what lets the close arrive.
    QCOMPARE(m_window->closes, 0);
    QVERIFY(m_window->isVisible());
    // ...then the close, once control is back in the event loop.
    QTRY_COMPARE(m_window->closes, 1);
    QVERIFY(!m_window->isVisible());
}

void DatabaseWaitsTest::callNotReturningIsAbandonedAtItsBound_data()
{
    QTest::addColumn<JobKind>("kind");
    // In seconds, and shorter than the 3 s the sleeping jobs take, so the bound runs out first.
    QTest::addColumn<int>("bound");
    QTest::addColumn<bool>("offTheInterfaceThread");
    QTest::addColumn<bool>("finishesInTheBackground");

    QTest::newRow("work that ignores the cancel") << JobKind::IgnoringCancel << 1 << false << true;
    QTest::newRow("login that ignores its timeout") << JobKind::DriverLogin << 2 << false << false;
    QTest::newRow("statement that ignores its timeout")
        << JobKind::DriverStatement << 1 << false << true;
    QTest::newRow("off the user-interface thread") << JobKind::IgnoringCancel << 1 << true << true;
}

void DatabaseWaitsTest::callNotReturningIsAbandonedAtItsBound()
{
    QFETCH(JobKind, kind);
    QFETCH(int, bound);
    QFETCH(bool, offTheInterfaceThread);
    QFETCH(bool, finishesInTheBackground);

    const auto probe = std::make_shared<JobProbe>();
    const Wait what{morvik::waitingText(), std::chrono::seconds(bound)};
    QElapsedTimer clock;
    clock.start();
    Outcome outcome;
    if (offTheInterfaceThread) {
        // The main thread is blocked in join(), so this wait has to keep its bound without help
        // from the main event loop. The thread writes `outcome` and the test reads it after
        // join(), so the two do not race.
        std::thread other([&] { outcome = wait(makeJob(kind, probe, 3s), what, clock); });
        other.join();
    } else {
        outcome = wait(makeJob(kind, probe, 3s), what, clock);
    }

    QVERIFY(outcome.noAnswer);
    QVERIFY(!outcome.cancelled);
    // The message names the bound that was passed in, not the time that was measured.
    QCOMPARE(outcome.message, u"The server did not answer within %1 seconds."_s.arg(bound));
    // A bound of 1 accepts 1000 to 1499 ms: giving up early is as wrong as giving up late.
    QVERIFY2(outcome.returnedAfter >= bound * 1000 && outcome.returnedAfter < bound * 1000 + 500,
             qPrintable(u"returned after %1 ms"_s.arg(outcome.returnedAfter)));
    // Running out of time also cancels the job, so work that does heed a cancel need not go on.
    QTRY_VERIFY(probe->cancelCalled);
    // A sleeping job given up after 1 s of its 3 s has about 2 s left, which fits in the 4 s
    // allowed here.
    if (finishesInTheBackground)
        QTRY_VERIFY_WITH_TIMEOUT(probe->destroyed, 4000);
}

void DatabaseWaitsTest::resultOrFailureReachesTheCaller_data()
{
    QTest::addColumn<int>("duration");
    QTest::addColumn<bool>("fails");
    // Milliseconds from telling the worker a job is coming to handing it over; -1: not told.
    QTest::addColumn<int>("alertedBefore");

    // A duration of 0 ends before the box could come up, and 600 ms is meant to end after it did,
    // so the result and the failure each cross both states of the wait.
    QTest::newRow("result at once") << 0 << false << -1;
    QTest::newRow("failure at once") << 0 << true << -1;
    QTest::newRow("result after the box") << 600 << false << -1;
    QTest::newRow("failure after the box") << 600 << true << -1;
    QTest::newRow("result, worker alerted") << 0 << false << 0;
    QTest::newRow("failure, worker alerted") << 0 << true << 0;
    // The worker has gone back to sleep: the job must still wake it.
    QTest::newRow("result, the alert lapsed") << 0 << false << 50;
    QTest::newRow("result after the box, the alert lapsed") << 600 << false << 50;
}

void DatabaseWaitsTest::resultOrFailureReachesTheCaller()
{
    QFETCH(int, duration);
    QFETCH(bool, fails);
    QFETCH(int, alertedBefore);

    if (alertedBefore >= 0) {
        // Announces a job without handing one over. The sleep then blocks this thread, so with 50
        // ms the job arrives well after the announcement, and with 0 right behind it.
        morvik::alertWorker();
        std::this_thread::sleep_for(milliseconds(alertedBefore));
    }
    const auto probe = std::make_shared<JobProbe>();
    auto job = std::make_unique<SleepingJob>(probe, milliseconds(duration));
    // The message, native code and SQLSTATE given here are compared one by one below: the error
    // has to keep its type and its details on the way from the job to the caller.
    if (fails)
        job->failure = std::make_unique<DatabaseError>(u"relation \"tbl_user\" does not exist"_s, 7,
                                                       u"42P01"_s);
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = wait(std::move(job), {morvik::waitingText(), 10s}, clock);

    QVERIFY(probe->ran);
    // A job that ended by itself within its bound must not be cancelled afterwards.
    QVERIFY(!probe->cancelCalled);
    if (fails) {
        // A failure does not give the job back, so nothing in `outcome` keeps it alive.
        QVERIFY(!outcome.job);
        QVERIFY(outcome.databaseError);
        QVERIFY(!outcome.cancelled);
        QCOMPARE(outcome.databaseError->message(), u"relation \"tbl_user\" does not exist"_s);
        QCOMPARE(outcome.databaseError->nativeCode(), 7);
        QCOMPARE(outcome.databaseError->sqlState(), u"42P01"_s);
        QTRY_VERIFY(probe->destroyed); // the failed job went with the failure
    } else {
        QVERIFY(!outcome.message);
        QCOMPARE(static_cast<SleepingJob&>(*outcome.job).result, 42);
        // `outcome` still owns the job at this point, so a destroyed probe would mean that
        // somebody else had let it go.
        QVERIFY(!probe->destroyed); // the caller has it back, with what it owns
    }
}

void DatabaseWaitsTest::timeoutsComeFromTheApplicationSettings_data()
{
    // An invalid QVariant stands for a key that is not written. The two settings are judged
    // separately: in the row "one of them" the login falls back to 15 while the query takes its 2.
    QTest::addColumn<QVariant>("login");
    QTest::addColumn<QVariant>("query");
    QTest::addColumn<int>("expectedLogin");
    QTest::addColumn<int>("expectedQuery");

    QTest::newRow("absent: defaults") << QVariant() << QVariant() << 15 << 30;
    QTest::newRow("whole seconds") << QVariant(u"3"_s) << QVariant(u"120"_s) << 3 << 120;
    QTest::newRow("one of them") << QVariant() << QVariant(u"2"_s) << 15 << 2;
    QTest::newRow("zero would mean no limit") << QVariant(u"0"_s) << QVariant(u"0"_s) << 15 << 30;
    QTest::newRow("negative") << QVariant(u"-5"_s) << QVariant(u"-1"_s) << 15 << 30;
    QTest::newRow("not whole") << QVariant(u"2.5"_s) << QVariant(u"10s"_s) << 15 << 30;
    // 1000000 is one above the highest accepted value, which the next row uses; the long number
    // does not fit an integer type at all. Both fall back to the default and are not cut down to
    // the maximum.
    QTest::newRow("beyond the longest")
        << QVariant(u"1000000"_s) << QVariant(u"99999999999999999999"_s) << 15 << 30;
    QTest::newRow("the longest") << QVariant(u"999999"_s) << QVariant(u"1"_s) << 999999 << 1;
}

void DatabaseWaitsTest::timeoutsComeFromTheApplicationSettings()
{
    QFETCH(QVariant, login);
    QFETCH(QVariant, query);
    QFETCH(int, expectedLogin);
    QFETCH(int, expectedQuery);

    const morvik::test::TemporaryUserFiles files;
    if (login.isValid())
        files.writeApplicationSetting(u"Database/LoginTimeout"_s, login);
    if (query.isValid())
        files.writeApplicationSetting(u"Database/QueryTimeout"_s, query);
    files.writeApplicationSetting(u"Login/InitialPassword"_s, u"sealed"_s); // a neighbour
    const morvik::DatabaseTimeouts timeouts = morvik::readDatabaseTimeouts();
    QCOMPARE(timeouts.login.count(), expectedLogin);
    QCOMPARE(timeouts.query.count(), expectedQuery);
    // The wait is given 5 s more than the driver's own timeout, so a driver that keeps its timeout
    // reports first. The default of 15 becomes 20, and a setting of 1 gives the 6 seconds seen in
    // the tests further down.
    QCOMPARE(morvik::DatabaseTimeouts::bound(timeouts.login).count(), expectedLogin + 5);
}

void DatabaseWaitsTest::endingWhileInsideTheDriverIsACleanExit()
{
    // Runs as a process of its own, since how a program ends with a call still inside the driver
    // can only be seen from outside it.
    QProcess application;
    application.start(QStringLiteral(MORVIK_STUCK_AT_EXIT), {});
    QVERIFY2(application.waitForStarted(), qPrintable(application.errorString()));
    QElapsedTimer clock;
    clock.start();
    // The driver sleeps for ten minutes: anything that waited for it would show.
    QVERIFY2(application.waitForFinished(20'000), "the application did not end");
    const QString output = QString::fromLocal8Bit(application.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(application.readAllStandardError());

    // exitCode() means something only after a normal exit, so a crash is ruled out first.
    QCOMPARE(application.exitStatus(), QProcess::NormalExit);
    QVERIFY2(application.exitCode() == 0, qPrintable(errors));
    // No message: the close cancelled the Test, then closed the window, which ended it all.
    QCOMPARE(output, u"Test returned\nended\nleft behind\n"_s);
    QVERIFY2(clock.elapsed() < 10'000, qPrintable(u"ended after %1 ms"_s.arg(clock.elapsed())));
    // Sanitizer reports are looked for in the text as well, because some are printed without
    // changing the exit code.
    QVERIFY2(!errors.contains(u"Sanitizer"_s) && !errors.contains(u"runtime error"_s),
             qPrintable(errors));
}

void DatabaseWaitsTest::testOfALoginThatNeverReturnsFailsAtItsBound()
{
    const morvik::test::TemporaryUserFiles files;
    // With a login timeout of 1 s the wait is bound to 1 + 5 = 6 s, the figure in the message and
    // in the time check below.
    files.writeApplicationSetting(u"Database/LoginTimeout"_s, 1);
    const morvik::test::TemporarySystemFolder systemFolder;
    morvik::test::RecordingMessageBoxes boxes;
    int loginShown = 0;
    morvik::DatabaseForm setup([&loginShown] { ++loginShown; });
    setup.Show();
    boxes.shown.clear(); // the detection's message
    setup.txtservername()->setText(StalledDriverRegistration::stalledServer());
    setup.txtusername()->setText(u"sa"_s);
    setup.txtpassword()->setText(u"secret"_s);

    QElapsedTimer clock;
    clock.start();
    // click() runs the handler directly and returns when the wait inside it is over, so the clock
    // measures the whole test of the connection.
    setup.btntest()->click();
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(boxes.texts(), QStringList({u"Connect to fail"_s, u"Connection fail"_s}));
    QCOMPARE(boxes.shown.front().detail, u"The server did not answer within 6 seconds."_s);
    QVERIFY2(elapsed >= 6000 && elapsed < 6500, qPrintable(u"after %1 ms"_s.arg(elapsed)));
    QVERIFY(setup.isLoaded());
    QCOMPARE(setup.txtservername()->text(), StalledDriverRegistration::stalledServer());
    // A failed test must leave the form loaded with its entries as typed, and must not call the
    // function that shows the login.
    QCOMPARE(loginShown, 0);
    setup.Unload();
    morvik::test::processQueuedEvents();
}

void DatabaseWaitsTest::driverEchoingTheConnectionStringShowsNoPassword()
{
    const morvik::test::TemporaryUserFiles files;
    morvik::test::RecordingMessageBoxes boxes;
    const QString password = u"Ech0ed-s3cret"_s;
    morvik::writeSettingsFile({StalledDriverRegistration::echoingServer(), u"sa"_s, password});

    morvik::clsDatabase db;
    QVERIFY(!db.conopen());
    QCOMPARE(boxes.texts(), QStringList{u"Connect to fail"_s});
    const QString detail = boxes.shown.front().detail;
    // Needed beside the next check: it proves that the connection string was echoed at all.
    // Without it, an empty detail would pass as one that holds no password.
    QVERIFY2(detail.contains(u"Uid=sa;Pwd=********;"_s), qPrintable(detail));
    QVERIFY2(!detail.contains(password), qPrintable(detail));
}

void DatabaseWaitsTest::lookupThatNeverReturnsIsReportedAtItsBound()
{
    const morvik::test::TemporaryUserFiles files;
    // The connection to this server succeeds and the statement stalls, so the query timeout
    // decides: 1 + 5 = 6 s.
    files.writeApplicationSetting(u"Database/QueryTimeout"_s, 1);
    morvik::writeSettingsFile(
        {StalledDriverRegistration::stallingStatementsServer(), u"sa"_s, u"secret"_s});
    morvik::test::RecordingMessageBoxes boxes;
    int setupShown = 0, ended = 0;
    morvik::LoginForm login([&setupShown] { ++setupShown; }, [&ended] { ++ended; });
    login.Show();
    login.txtPassword()->setText(u"demo"_s);

    QElapsedTimer clock;
    clock.start();
    login.cmdOK()->click();
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(boxes.texts(), QStringList({u"The user could not be looked up."_s}));
    QCOMPARE(boxes.shown.front().detail, u"The server did not answer within 6 seconds."_s);
    QVERIFY2(elapsed >= 6000 && elapsed < 6500, qPrintable(u"after %1 ms"_s.arg(elapsed)));
    // The dialog stays, usable.
    QVERIFY(login.isLoaded());
    QCOMPARE(setupShown, 0);
    QCOMPARE(ended, 0);
    // Typing into the field shows that input reaches the dialog again after the wait.
    login.txtUserName()->clear();
    QTest::keyClicks(login.txtUserName(), u"admin"_s);
    QCOMPARE(login.txtUserName()->text(), u"admin"_s);
    login.Unload();
    morvik::test::processQueuedEvents();
}

void DatabaseWaitsTest::callOnAWaitingInstanceIsRefused()
{
    const QObject scope; // the actions below end with the test
    const morvik::test::TemporaryUserFiles files;
    morvik::writeSettingsFile(
        {StalledDriverRegistration::stallingStatementsServer(), u"sa"_s, u"secret"_s});
    morvik::test::RecordingMessageBoxes boxes;
    // `db` is the instance kept waiting; `other` shows that the refusal applies to the one
    // instance and not to the whole process.
    morvik::clsDatabase db, other;

    // What a timer or a slot might call while the instance's select waits.
    const std::vector<std::pair<QString, std::function<void()>>> calls{
        {u"select_query"_s,
         [&] {
             db.select_query(u"SELECT 2"_s);
         }},
        {u"insert_query"_s,
         [&] {
             db.insert_query(u"DELETE FROM t"_s);
         }},
        {u"getID"_s,
         [&] {
             db.getID(u"SELECT 3"_s, 0);
         }},
        {u"conopen"_s,
         [&] {
             db.conopen();
         }},
        {u"connection"_s,
         [&] {
             db.connection();
         }},
        {u"conclose"_s,
         [&] {
             db.conclose();
         }},
        {u"rstRecordSetclose"_s,
         [&] {
             db.rstRecordSetclose();
         }},
        {u"setRstRecordSet"_s,
         [&] {
             db.setRstRecordSet(nullptr);
         }},
        {u"rstRecordSet"_s,
         [&] {
             db.rstRecordSet();
         }},
    };
    QStringList met, expected;
    bool otherOpened = false;
    qint64 refusedWithin = -1;
    // Fires inside the wait of db.select_query below, on the same thread, so a call that tried to
    // wait its turn would block the very wait it depends on. The outcomes are collected as text
    // and compared once at the end, which shows every call that behaved differently.
    during(scope, 200ms, [&] {
        QElapsedTimer clock;
        clock.start();
        for (const auto& [name, call] : calls) {
            expected << name + u": The database is busy with another request. (HY010)"_s;
            try {
                call();
                met << name + u": returned"_s;
            } catch (const DatabaseError& error) {
                met << name + u": "_s + error.message() + u" ("_s + error.sqlState() + u')';
            }
        }
        // Read before other.conopen(), whose own wait must not count towards the refusals.
        refusedWithin = clock.elapsed();
        // Starts a second wait from inside the first one's event loop.
        otherOpened = other.conopen(); // another instance waits as usual
    });
    // Ends the outer select, which would otherwise stall until its bound and fail with
    // NoAnswerError instead of CancelledError.
    during(scope, 600ms, [this] {
        if (QDialog* box = m_box.box())
            QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
    });
    QVERIFY_THROWS_EXCEPTION(CancelledError, db.select_query(u"SELECT 1"_s));

    QCOMPARE(met, expected);
    QVERIFY2(refusedWithin >= 0 && refusedWithin < 100,
             qPrintable(u"refused within %1 ms"_s.arg(refusedWithin)));
    QVERIFY(otherOpened);
    // Neither the refusals nor the cancel may put up a message; both reach the caller as
    // exceptions.
    QVERIFY(boxes.shown.isEmpty());
    // The waiting call got its own back, and the instance takes calls again.
    QCOMPARE(db.rstRecordSet().State(), morvik::ObjectState::Closed);
    db.rstRecordSetclose();
    db.conclose();
    other.conclose();
    morvik::test::processQueuedEvents();
}

void DatabaseWaitsTest::cancelledFetchStopsAndReleasesItsStatement()
{
    const QObject scope; // the actions below end with the test
    const morvik::test::TemporaryUserFiles files;
    morvik::writeSettingsFile(
        {StalledDriverRegistration::stallingStatementsServer(), u"sa"_s, u"secret"_s});
    morvik::test::RecordingMessageBoxes boxes;
    morvik::clsDatabase db;
    QVERIFY(db.conopen());
    // Counted once the connection is open, so anything above this number later belongs to the
    // cancelled select.
    const int statementsBefore = StalledDriverRegistration::liveStatements();
    QVERIFY(statementsBefore >= 0);

    // The cancel ends the execution as if the server had just finished; the rows that follow
    // would never end.
    during(scope, 600ms, [this] {
        if (QDialog* box = m_box.box())
            QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
    });
    QVERIFY_THROWS_EXCEPTION(CancelledError,
                             db.select_query(StalledDriverRegistration::endlessRowsStatement()));
    // The given-up job stops at its next row, and its statement goes with its connection.
    QTRY_COMPARE_WITH_TIMEOUT(StalledDriverRegistration::liveStatements(), statementsBefore, 2000);
    QVERIFY(boxes.shown.isEmpty());
    morvik::test::processQueuedEvents();
}

void DatabaseWaitsTest::abandonedJobsAreCapped()
{
    CancellingIndicator cancelAtOnce;
    morvik::installWaitIndicator(&cancelAtOnce);
    // Puts the shared box back on every way out, as a failed QVERIFY returns from the middle of
    // the function. Declared after cancelAtOnce, it is destroyed before it, so the installed
    // pointer does not outlive the indicator.
    const struct Restore {
        morvik::WaitIndicator& box;
        ~Restore() { morvik::installWaitIndicator(&box); }
    } restore{m_box};

    // Work that ignores its cancel, as a driver call that hangs, given up again and again.
    std::vector<std::shared_ptr<JobProbe>> abandoned;
    std::optional<QString> refusal;
    std::shared_ptr<JobProbe> refused;
    // Tries at most one job more than the cap. With a cap of 2, say, jobs are started at sizes 0,
    // 1 and 2, and the third has to be refused; if it is not, the size becomes 3, the loop ends
    // and the check below fails.
    while (!refusal && abandoned.size() <= std::size_t{morvik::maxAbandonedJobs}) {
        auto probe = std::make_shared<JobProbe>();
        QElapsedTimer clock;
        clock.start();
        // 1500 ms keeps the given-up jobs running while the loop, which cancels each at once,
        // fills the cap.
        Outcome outcome = wait(makeJob(JobKind::IgnoringCancel, probe, 1500ms),
                               {morvik::waitingText(), 30s}, clock);
        QVERIFY(outcome.message);
        if (outcome.cancelled) {
            abandoned.push_back(probe);
            continue;
        }
        refusal = outcome.message;
        refused = probe;
        // A refusal comes straight away: it does not wait for an earlier job to return.
        QVERIFY2(outcome.returnedAfter < 50,
                 qPrintable(u"refused after %1 ms"_s.arg(outcome.returnedAfter)));
    }

    QVERIFY2(refusal, "no call was refused");
    QVERIFY(abandoned.size() <= std::size_t{morvik::maxAbandonedJobs});
    QVERIFY(!abandoned.empty()); // the ones left by the tests before are fewer
    QCOMPARE(*refusal, u"%1 earlier requests to the database have not returned yet; try again once "
                       "the server answers them."_s.arg(morvik::maxAbandonedJobs));
    // The refused job must not have started, and is destroyed although it did not run.
    QVERIFY(!refused->ran);
    QTRY_VERIFY(refused->destroyed);
    // Once the abandoned work has returned, calls are taken again.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(abandoned.begin(), abandoned.end(),
                                         [](const auto& probe) { return probe->destroyed.load(); }),
                             5000);
    // The last wait is to end with its result, so the cancelling indicator has to go first.
    // `restore` installs the same box again on leaving.
    morvik::installWaitIndicator(&m_box);
    const auto probe = std::make_shared<JobProbe>();
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome =
        wait(makeJob(JobKind::Sleeping, probe, 10ms), {morvik::waitingText(), 10s}, clock);
    QVERIFY(outcome.job);
}

// The class with Q_OBJECT is defined in this source file, so the code moc generates for it has to
// be included here, after the class.
QTEST_MAIN(DatabaseWaitsTest)
#include "tst_databasewaits.moc"
