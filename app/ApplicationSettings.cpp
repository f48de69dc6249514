#include "ApplicationSettings.h"

#include "Application.h"
#include "DeferredIcon.h"

#include <QApplication>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace morvik {

QIcon applicationIcon()
{
    const QIcon builtIn = deferredIcon({{u":/icons/morvik-48.png"_s, QSize(48, 48)},
                                        {u":/icons/morvik-256.png"_s, QSize(256, 256)}});
    return QIcon::fromTheme(QStringLiteral(MORVIK_APP_ID), builtIn);
}

void configureApplication()
{
    QApplication::setApplicationName(QString::fromUtf16(applicationTitle));
    // Desktops match the windows to the menu entry by this name (the Wayland app id).
    QGuiApplication::setDesktopFileName(QStringLiteral(MORVIK_APP_ID));
    QApplication::setWindowIcon(applicationIcon());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // A hand-over leaves no window for a moment; closing the last one ends the application
    // through the screen flow.
    QApplication::setQuitOnLastWindowClosed(false);
}

} // namespace morvik
