#include "QtMessageBoxes.h"
#include "ScreenFlow.h"

#include <QApplication>
#include <QLocale>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(u"Morvik"_s);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The screens decide when the application ends: a hand-over leaves no window for a
    // moment, and closing the last one ends it through the screen flow.
    QApplication::setQuitOnLastWindowClosed(false);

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
