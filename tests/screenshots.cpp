// Shows both screens in real windows and saves a picture of each, for the README. Run it
// under Xvfb through scripts/screenshots; it is not a test.
#include "RecordingMessageBoxes.h"
#include "ScreenFlow.h"
#include "TemporarySystemFolder.h"
#include "TemporaryUserFiles.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

bool save(QWidget& window, const QString& file)
{
    window.activateWindow();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    QTest::qWait(300); // let the first paint and the focus frame settle
    const QRect frame = window.frameGeometry();
    const QPixmap picture =
        window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    return picture.save(file);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: morvik_screenshots <output folder>\n");
        return 2;
    }
    const QDir output(arguments.at(1));

    morvik::test::TemporaryUserFiles files;
    morvik::test::RecordingMessageBoxes boxes;
    morvik::test::TemporarySystemFolder windowsFolder;
    windowsFolder.writeLog("Setup started\r\n    Instance NAME = STOCKSERVER,MSSQLSERVER\r\n"_ba);

    morvik::ScreenFlow flow([] {});
    flow.start();
    morvik::DatabaseForm& setup = flow.frmDatabase();
    setup.txtusername()->setText(u"sa"_s);
    setup.txtpassword()->setText(u"secret"_s);
    const bool setupSaved = save(*setup.window(), output.filePath(u"setup-screen.png"_s));

    setup.Unload();
    flow.frmLogin().Show();
    const bool loginSaved = save(*flow.frmLogin().window(), output.filePath(u"login-dialog.png"_s));

    flow.unloadAll();
    return setupSaved && loginSaved ? 0 : 1;
}
