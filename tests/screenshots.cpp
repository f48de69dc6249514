// Shows both screens in real windows and saves a picture of each, for the README. Run it
// under Xvfb through scripts/screenshots; it is not a test.
#include "RecordingMessageBoxes.h"
#include "ScreenFlow.h"
#include "SystemFolder.h"
#include "TemporaryUserFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

class FixtureSystemFolder final : public morvik::SystemFolder {
public:
    explicit FixtureSystemFolder(QString path)
        : m_path(std::move(path))
    {
    }
    QString windowsDirectory() const override { return m_path; }

private:
    QString m_path;
};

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
    QTemporaryDir windowsFolder;
    QFile log(windowsFolder.filePath(u"sqlstp.log"_s));
    if (!log.open(QIODevice::WriteOnly) ||
        log.write("Setup started\r\n    Instance NAME = STOCKSERVER,MSSQLSERVER\r\n") < 0)
        return 1;
    log.close();
    FixtureSystemFolder systemFolder(windowsFolder.path());
    morvik::installSystemFolder(&systemFolder);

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
    morvik::installSystemFolder(nullptr);
    return setupSaved && loginSaved ? 0 : 1;
}
