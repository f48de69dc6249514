// An application whose window is closed while a connection attempt sleeps inside the ODBC
// driver: the close cancels the wait, the window closes, and the application ends without
// waiting for the driver. Prints what happened, one line per step; tst_databasewaits runs it.

#include "CancelledError.h"
#include "DatabaseWorker.h"
#include "ProbeJobs.h"
#include "StalledDriver.h"
#include "WaitIndicator.h"
#include "WaitProgressBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

using namespace std::chrono_literals;
using morvik::test::StalledDriverRegistration;

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const StalledDriverRegistration driver;
    morvik::WaitProgressBox waitBox;
    morvik::installWaitIndicator(&waitBox);

    QWidget window;
    window.show();
    const auto probe = std::make_shared<morvik::test::JobProbe>();
    QTimer::singleShot(0, &window, [&] {
        QTimer::singleShot(500, &window, [&] {
            QCloseEvent close; // what the window's close box sends
            QCoreApplication::sendEvent(window.windowHandle(), &close);
        });
        try {
            morvik::runWaiting(
                std::make_unique<morvik::test::DriverJob>(
                    probe, StalledDriverRegistration::stalledServer(), 1),
                {morvik::connectingText(StalledDriverRegistration::stalledServer()), 60s});
            std::puts("returned");
        } catch (const morvik::CancelledError&) {
            std::puts("cancelled");
        }
    });
    const int status = QApplication::exec();
    std::puts(window.isVisible() ? "window open" : "window closed");
    morvik::installWaitIndicator(nullptr);
    std::puts(probe->ran && !probe->destroyed ? "inside the driver" : "not inside the driver");
    std::puts(morvik::endAbandonedWork(300ms) ? "nothing left" : "left behind");
    std::fflush(stdout);
    return status;
}
