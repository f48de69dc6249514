#include "ApplicationSettings.h"
#include "ApplicationSettingsFile.h"
#include "CommandLine.h"
#include "CoreDumps.h"
#include "DatabaseWorker.h"
#include "DriverDumpWarning.h"
#include "FreeTdsSection.h"
#include "PasswordProtection.h"
#include "QtMessageBoxes.h"
#include "ScreenFlow.h"
#include "SettingsFile.h"
#include "WaitProgressBox.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    morvik::preventCoreDumps();
    if (const std::optional<int> status = morvik::answerCommandLine(argc, argv))
        return *status;
    // Before any thread starts: the environment is read by the driver on every thread.
    morvik::useFreeTdsConfigurationFile();
    const std::unique_ptr<QApplication> application = morvik::startApplication(argc, argv);
    morvik::configureApplication();
    morvik::warnOfDriverDump();
    // Saves cut short by a crash or a kill leave complete older copies behind.
    morvik::removeInterruptedSettingsSaves();
    morvik::removeInterruptedApplicationSettingsSaves();
    morvik::removeStaleKeyCopies();

    morvik::QtMessageBoxes messageBoxes;
    morvik::installMessageBoxes(&messageBoxes);
    morvik::WaitProgressBox waitBox;
    morvik::installWaitIndicator(&waitBox);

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
    morvik::installWaitIndicator(nullptr);
    morvik::installMessageBoxes(nullptr);
    // A call given up on may still be inside its driver; the application does not wait for it
    // beyond a moment.
    morvik::endAbandonedWork(std::chrono::milliseconds(300));
    return status;
}
