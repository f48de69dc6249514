// The screens and the application as a desktop sees them: the accessibility roles of the
// windows, the labels' captions in the screens' font, the window icon and the desktop entry
// that the application names.
#include "ApplicationSettings.h"
#include "DatabaseWindow.h"
#include "DesignFont.h"
#include "LoginWindow.h"
#include "Twips.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

enum class Screen { Setup, Login };

std::unique_ptr<QWidget> makeWindow(Screen screen)
{
    if (screen == Screen::Setup)
        return std::make_unique<morvik::DatabaseWindow>();
    return std::make_unique<morvik::LoginWindow>(QString(), [] {});
}

// A caption as the label shows it: "&" marks the access key and is not drawn, "&&" is one "&".
QString shownCaption(const QString& caption)
{
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == u'&' && i + 1 < caption.size())
            ++i;
        shown += caption.at(i);
    }
    return shown;
}

} // namespace

Q_DECLARE_METATYPE(Screen)

class DesktopWindowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowsAreAnnouncedByTheirRole_data();
    void windowsAreAnnouncedByTheirRole();
    void captionsFitTheirLabelsOnOneLine_data();
    void captionsFitTheirLabelsOnOneLine();
    void iconIsThereWithoutAnIconTheme();
    void desktopEntryIsTheOneTheApplicationNames();
};

void DesktopWindowsTest::windowsAreAnnouncedByTheirRole_data()
{
    QTest::addColumn<Screen>("screen");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");

    // On the accessibility bus a window is a frame, a dialog a dialog; a plain widget would
    // be a filler.
    QTest::newRow("setup") << Screen::Setup << QAccessible::Window << u"Connect to Data Base"_s;
    QTest::newRow("login") << Screen::Login << QAccessible::Dialog << u"Login"_s;
}

void DesktopWindowsTest::windowsAreAnnouncedByTheirRole()
{
    QFETCH(Screen, screen);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);

    const std::unique_ptr<QWidget> window = makeWindow(screen);
    window->show();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window.get());
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), role);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    // The controls stay reachable below the window.
    QVERIFY(accessible->childCount() > 0);
    QCOMPARE(accessible->child(0)->parent()->object(), window.get());
}

void DesktopWindowsTest::captionsFitTheirLabelsOnOneLine_data()
{
    QTest::addColumn<Screen>("screen");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("designedWidth"); // twips

    QTest::newRow("Server Name") << Screen::Setup << u"Label1"_s << 975;
    QTest::newRow("User anme") << Screen::Setup << u"Label2"_s << 975;
    QTest::newRow("Password") << Screen::Setup << u"Label3"_s << 975;
    QTest::newRow("User Name:") << Screen::Login << u"lblLabels_0"_s << 1080;
    QTest::newRow("Password:") << Screen::Login << u"lblLabels_1"_s << 1080;
}

void DesktopWindowsTest::captionsFitTheirLabelsOnOneLine()
{
    QFETCH(Screen, screen);
    QFETCH(QString, label);
    QFETCH(int, designedWidth);

    const std::unique_ptr<QWidget> window = makeWindow(screen);
    const auto* control = window->findChild<QLabel*>(label);
    QVERIFY(control);
    // The font the screens were laid out with must be installed: a substitute may be wider.
    QCOMPARE(QFontInfo(control->font()).family(), morvik::designFontFamily());
    QCOMPARE(control->font().pointSizeF(), 8.25);

    const int caption =
        QFontMetrics(control->font()).horizontalAdvance(shownCaption(control->text()));
    const int room = morvik::twipsToPixels(designedWidth, control->logicalDpiX());
    QVERIFY2(caption <= room, qPrintable(u"%1 px of caption in %2 px"_s.arg(caption).arg(room)));
}

void DesktopWindowsTest::iconIsThereWithoutAnIconTheme()
{
    // The offscreen platform has no icon theme that knows the application.
    morvik::configureApplication();
    const QIcon icon = QApplication::windowIcon();
    QVERIFY(!icon.isNull());
    // What an X11 window manager is offered, before and after a picture has been drawn.
    const QList<QSize> sizes{{48, 48}, {256, 256}};
    QCOMPARE(icon.availableSizes(), sizes);
    for (const int size : {48, 256})
        QCOMPARE(icon.pixmap(size).size(), QSize(size, size));
    QCOMPARE(icon.availableSizes(), sizes);
}

void DesktopWindowsTest::desktopEntryIsTheOneTheApplicationNames()
{
    morvik::configureApplication();
    const QString id = QGuiApplication::desktopFileName();
    QFile entry(QStringLiteral(MORVIK_DATA_DIR) + u'/' + id + u".desktop"_s);
    QVERIFY2(entry.open(QIODevice::ReadOnly), qPrintable(entry.fileName()));
    const QList<QByteArray> lines = entry.readAll().split('\n');
    QVERIFY(lines.contains("Exec=morvik"));
    QVERIFY(lines.contains("Icon=" + id.toUtf8()));
    QVERIFY(lines.contains("StartupWMClass=" + QApplication::applicationName().toUtf8()));
}

QTEST_MAIN(DesktopWindowsTest)
#include "tst_desktopwindows.moc"
