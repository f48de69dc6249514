#include "ApplicationSettings.h"

#include "MessageBoxes.h"

#include <QApplication>
#include <QLocale>

namespace morvik {

void configureApplication()
{
    QApplication::setApplicationName(QString::fromUtf16(applicationTitle));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // A hand-over leaves no window for a moment; closing the last one ends the application
    // through the screen flow.
    QApplication::setQuitOnLastWindowClosed(false);
}

} // namespace morvik
