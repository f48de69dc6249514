#include "ApplicationSettings.h"
#include "CoreDumps.h"
#include "PasswordProtection.h"
#include "QtMessageBoxes.h"
#include "ScreenFlow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    morvik::preventCoreDumps();
    QApplication application(argc, argv);
    morvik::configureApplication();
    morvik::removeStaleKeyCopies();

    morvik::QtMessageBoxes messageBoxes;
    morvik::installMessageBoxes(&messageBoxes);

    // Ending stops at once: every window goes, the event loop returns, and the forms with
    // their database objects and connections are released on the way out of main.
    std::function<void()> endApplication;
    morvik::ScreenFlow flow([&endApplication] { endApplication(); });
    endApplication = [&flow] {
        flow.unloadAll();
        QApplication::exit(0);
    };
    flow.start();
    const int status = QApplication::exec();
    morvik::installMessageBoxes(nullptr);
    return status;
}
