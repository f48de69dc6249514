#include "ScreenComparisons.h"

#include "ApplicationSettings.h"
#include "BenchConnection.h"
#include "EventQueue.h"
#include "FloorSettingsFile.h"
#include "RawOdbc.h"
#include "RecordingMessageBoxes.h"
#include "ScreenFlow.h"
#include "SettingsFile.h"
#include "SetupScreenFixture.h"
#include "SideProcess.h"
#include "TemporarySystemFolder.h"
#include "TemporaryUserFiles.h"
#include "TestServer.h"
#include "clsDatabase.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <memory>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;
using morvik::test::enterOnSetupScreen;
using morvik::test::processQueuedEvents;

namespace morvik::bench {
namespace {

const QString userLookup = u"SELECT * FROM tbl_user WHERE user_name = ? AND user_password = ?"_s;
constexpr int lookups = 1000;

// Keeps the ODBC driver loaded in this process, so that both sides of a connection
// comparison time the connection and not the driver's first load (the driver manager unloads
// a driver with its last connection).
std::shared_ptr<RawOdbc> loadDriver(const Target& target)
{
    return std::make_shared<RawOdbc>(target.connectionString());
}

// The same for the application's side: a connection opened by the application from the
// settings file, so that the driver has first run where the measured connection runs (on the
// worker thread), as the floor's has on the thread of its measured connection.
std::unique_ptr<clsDatabase> loadDriverForTheApplication()
{
    auto db = std::make_unique<clsDatabase>();
    if (!db->conopen())
        throw std::runtime_error("the application could not connect");
    return db;
}

// Returns once `window` has been painted for the first time.
void waitForFirstPaint(QWidget& window)
{
    class PaintWatcher : public QObject {
    public:
        bool eventFilter(QObject*, QEvent* event) override
        {
            // exit, not quit: quit would close the windows first.
            if (event->type() == QEvent::Paint)
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                    Qt::QueuedConnection);
            return false;
        }
    } watcher;
    window.installEventFilter(&watcher);
    QApplication::exec();
    window.removeEventFilter(&watcher);
}

// What a screen needs to run here: its files in a temporary folder, a setup log naming the
// server, and message boxes that close at once.
struct ScreenFixture {
    test::TemporaryUserFiles files;
    test::TemporarySystemFolder systemFolder;
    test::RecordingMessageBoxes boxes;

    // When the last message box was handed over: a press ends, for its operator, with its box.
    long long boxShownAt = 0;

    ScreenFixture()
    {
        systemFolder.writeLog("Setup started\r\n    Instance NAME = 127.0.0.1,MSSQLSERVER\r\n"_ba);
        boxes.whileShown = [this](const MessageBoxRequest&) {
            boxShownAt = sharedClockNanoseconds();
        };
    }
    ScreenFixture(const ScreenFixture&) = delete;
    ScreenFixture& operator=(const ScreenFixture&) = delete;

    // The floors' own settings file, with its key.
    FloorSettingsFile floorFile{files.folder()};
};

Comparison startUp()
{
    struct State {
        std::optional<ScreenFixture> fixture;
        std::optional<ScreenFlow> flow;
        std::optional<QWidget> window;
    };
    // The floor shows one line of text: an empty window never loads the font database, which
    // is nearly half the start-up of any window with a word on it.
    auto state = std::make_shared<State>();
    Comparison comparison;
    comparison.id = u"startup"_s;
    comparison.name = u"start-up to the painted setup window"_s;
    comparison.timedFromExec = true;
    comparison.timeTarget = 1.15;
    comparison.a = {u"morvik: start, detection, setup window"_s,
                    [state](const BenchContext&) { state->fixture.emplace(); },
                    [state](const BenchContext&) {
                        configureApplication();
                        state->flow.emplace([] {});
                        state->flow->start();
                        waitForFirstPaint(*state->flow->frmDatabase().window());
                    }};
    comparison.b = {u"a minimal Qt Widgets window with a label"_s, [](const BenchContext&) {},
                    [state](const BenchContext&) {
                        state->window.emplace();
                        new QLabel(u"Morvik"_s, &*state->window); // owned by the window
                        state->window->show();
                        waitForFirstPaint(*state->window);
                    }};
    return comparison;
}

} // namespace

Comparison setupTest(const QString& id, const QString& name, Target target)
{
    struct State {
        std::optional<ScreenFixture> fixture;
        std::optional<DatabaseForm> form;
        std::unique_ptr<clsDatabase> loaded;
        std::shared_ptr<RawOdbc> driver;
        std::optional<RawOdbc> floor;
        ConnectionSettings settings;
        QString connectionString;
    };
    auto state = std::make_shared<State>();
    Comparison comparison;
    comparison.id = id;
    comparison.name = name;
    comparison.timeTarget = 1.1;
    comparison.a = {u"Test: file written and read, connection opened"_s,
                    [state, target](const BenchContext&) {
                        state->fixture.emplace();
                        // As from the second Test on: the key, the folder and a file are there.
                        const ConnectionSettings settings = target.settings();
                        writeSettingsFile(settings);
                        state->loaded = loadDriverForTheApplication();
                        state->form.emplace([] {});
                        state->form->Show();
                        enterOnSetupScreen(*state->form, settings);
                        // An operator presses Test on a window that is on screen and painted.
                        processQueuedEvents();
                    },
                    [state](const BenchContext&) {
                        state->form->btntest_Click();
                        if (state->fixture->boxes.texts().last() != u"Connect to successfuly"_s)
                            throw std::runtime_error("the Test failed");
                    },
                    // From the click to the box; the window's closing comes after the box.
                    [state] {
                        return state->fixture->boxShownAt;
                    }};
    comparison.b = {u"key read, password sealed, three lines written, synced, renamed; "
                    u"SQLDriverConnect"_s,
                    [state, target](const BenchContext&) {
                        state->fixture.emplace();
                        state->driver = loadDriver(target);
                        state->settings = target.settings();
                        state->connectionString = target.connectionString();
                        // As on the application's side, the new file replaces an older one:
                        // the rename then also lets the old file go (0.4 ms of the
                        // file system's work here).
                        state->fixture->floorFile.write(state->settings);
                    },
                    [state](const BenchContext&) {
                        state->fixture->floorFile.write(state->settings);
                        state->floor.emplace(state->connectionString);
                    }};
    return comparison;
}

Comparison loginOk(const QString& id, const QString& name, Target target)
{
    struct State {
        std::optional<ScreenFixture> fixture;
        std::optional<LoginForm> form;
        std::unique_ptr<clsDatabase> loaded;
        std::shared_ptr<RawOdbc> driver;
        std::optional<RawOdbc> floor;
        QString connectionString;
    };
    auto state = std::make_shared<State>();
    Comparison comparison;
    comparison.id = id;
    comparison.name = name;
    comparison.timeTarget = 1.1;
    comparison.a = {u"OK: fresh instance, conopen, getID lookup"_s,
                    [state, target](const BenchContext&) {
                        state->fixture.emplace();
                        writeSettingsFile(target.settings());
                        state->loaded = loadDriverForTheApplication();
                        state->form.emplace([] {}, [] {});
                        state->form->Show();
                        state->form->txtPassword()->setText(u"secret"_s);
                        processQueuedEvents(); // on screen and painted before the press
                    },
                    [state](const BenchContext&) {
                        state->form->cmdOK_Click();
                        if (state->fixture->boxes.texts().last() != u"logon sucess full"_s)
                            throw std::runtime_error("the login failed");
                    },
                    // From the click to the box; the press's instance lets its connection go
                    // as the handler returns, after the box.
                    [state] {
                        return state->fixture->boxShownAt;
                    }};
    comparison.b = {u"three lines read, password unsealed; SQLDriverConnect; one prepared "
                    u"lookup"_s,
                    [state, target](const BenchContext&) {
                        state->fixture.emplace();
                        state->driver = loadDriver(target);
                        state->connectionString = target.connectionString();
                        state->fixture->floorFile.write(target.settings());
                    },
                    [state](const BenchContext&) {
                        if (state->fixture->floorFile.read().password.isEmpty())
                            throw std::runtime_error("the floor's settings have no password");
                        state->floor.emplace(state->connectionString);
                        state->floor->prepare(userLookup);
                        if (state->floor->lookup(u"test"_s, u"secret"_s) != 1)
                            throw std::runtime_error("the lookup failed");
                    }};
    return comparison;
}

Comparison repeatedLookups(const QString& id, const QString& name, Target target)
{
    struct State {
        std::optional<ApplicationSettings> settings;
        std::optional<clsDatabase> db;
        std::optional<RawOdbc> odbc;
    };
    auto state = std::make_shared<State>();
    Comparison comparison;
    comparison.id = id;
    comparison.name = name;
    comparison.timeTarget = 1.1;
    comparison.a = {u"getID x 1,000"_s,
                    [state, target](const BenchContext&) {
                        state->settings.emplace(target.settings());
                        state->db.emplace();
                        if (!state->db->conopen())
                            throw std::runtime_error("no connection");
                    },
                    [state](const BenchContext&) {
                        for (int i = 0; i < lookups; ++i) {
                            if (state->db->getID(userLookup, 0, {u"test"_s, u"secret"_s}) != 1)
                                throw std::runtime_error("the lookup failed");
                        }
                    }};
    comparison.b = {u"one prepared ODBC statement x 1,000"_s,
                    [state, target](const BenchContext&) {
                        state->odbc.emplace(target.connectionString());
                        state->odbc->prepare(userLookup);
                    },
                    [state](const BenchContext&) {
                        for (int i = 0; i < lookups; ++i) {
                            if (state->odbc->lookup(u"test"_s, u"secret"_s) != 1)
                                throw std::runtime_error("the lookup failed");
                        }
                    }};
    return comparison;
}

std::vector<Comparison> screenComparisons()
{
    return {startUp(),
            setupTest(u"setup-test"_s, u"a Test on the setup screen"_s, testServerTarget()),
            loginOk(u"login-ok"_s, u"one OK on the login dialog"_s, testServerTarget()),
            repeatedLookups(u"getid-1000"_s, u"1,000 getID calls on an open instance"_s,
                            testServerTarget())};
}

} // namespace morvik::bench
