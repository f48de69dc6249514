#include "ApplicationSettings.h"
#include "ApplicationSettingsFile.h"
#include "CoreDumps.h"
#include "PasswordProtection.h"
#include "QtMessageBoxes.h"
#include "ScreenFlow.h"
#include "SettingsFile.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    morvik::preventCoreDumps();
    QApplication application(argc, argv);
    morvik::configureApplication();
    // Saves cut short by a crash or a kill leave complete older copies behind.
    morvik::removeInterruptedSettingsSaves();
    morvik::removeInterruptedApplicationSettingsSaves();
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
