// The application's screens, with the setup window closed while its Test sleeps inside the
// ODBC driver: the close cancels the Test, the window closes, the application ends, and it
// does not wait for the driver. Prints what happened, one line per step, for tst_databasewaits.
//
// With --close-from-outside it sends no close itself: once the wait's progress box is up it
// prints "waiting window <X11 window id>" for tst_windowmanagerclose, which closes that
// window as a window manager would.

#include "DatabaseWorker.h"
#include "RecordingMessageBoxes.h"
#include "ScreenFlow.h"
#include "StalledDriver.h"
#include "TemporarySystemFolder.h"
#include "TemporaryUserFiles.h"
#include "WaitIndicator.h"
#include "WaitProgressBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false); // as the application: the screens decide
    const morvik::test::StalledDriverRegistration driver;
    const morvik::test::TemporaryUserFiles files;
    const morvik::test::TemporarySystemFolder systemFolder;
    systemFolder.writeLog("    Instance NAME = unused\r\n"_ba);
    morvik::test::RecordingMessageBoxes boxes;
    boxes.whileShown = [](const morvik::MessageBoxRequest& box) {
        std::printf("message: %s\n", qPrintable(box.text));
    };
    morvik::WaitProgressBox waitBox;
    morvik::installWaitIndicator(&waitBox);

    std::function<void()> endApplication;
    morvik::ScreenFlow flow([&endApplication] { endApplication(); });
    endApplication = [&flow] {
        std::puts("ended");
        flow.unloadAll();
        QApplication::exit(0);
    };
    flow.start();
    morvik::DatabaseForm& setup = flow.frmDatabase();
    setup.txtservername()->setText(morvik::test::StalledDriverRegistration::stalledServer());
    setup.txtusername()->setText(u"sa"_s);
    setup.txtpassword()->setText(u"secret"_s);
    const bool closeFromOutside = application.arguments().contains(u"--close-from-outside"_s);
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, &boxWatch, [&] {
        if (!waitBox.box() || !waitBox.box()->isVisible())
            return;
        boxWatch.stop();
        std::printf("waiting window %llu\n",
                    static_cast<unsigned long long>(setup.window()->internalWinId()));
        std::fflush(stdout);
    });
    QTimer::singleShot(0, setup.window(), [&] {
        if (closeFromOutside) {
            boxWatch.start(10);
        } else {
            QTimer::singleShot(500, setup.window(), [&setup] {
                QCloseEvent close; // what the window's close box sends
                QCoreApplication::sendEvent(setup.window()->windowHandle(), &close);
            });
        }
        setup.btntest()->click();
        std::puts("Test returned");
    });
    const int status = QApplication::exec();
    morvik::installWaitIndicator(nullptr);
    // As the application's main does.
    std::puts(morvik::endAbandonedWork(300ms) ? "nothing left" : "left behind");
    std::fflush(stdout);
    return status;
}
