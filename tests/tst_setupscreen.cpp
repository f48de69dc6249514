/*
 * Drives a DatabaseForm through its own widgets and checks its window, layout and keys, the server
 * name it takes from the log, the saving of the settings and the connection test. QTest calls init
 * and cleanup around every test and every data row, so each starts with its own surroundings and
 * its own form. The connection tests show the form, type settings, press Test and then look at the
 * recorded boxes, the login count and the form's state. Boxes are recorded in m_screen->boxes,
 * whose whileShown hook lets a test look at the form while a message is up.
 */
#include "ConnectionSettings.h"
#include "DatabaseForm.h"
#include "EventQueue.h"
#include "FileSizeLimit.h"
#include "MessageBoxes.h"
#include "OrdinaryUser.h"
#include "PasswordProtection.h"
#include "PortOverride.h"
#include "RecordingMessageBoxes.h"
#include "SettingsFile.h"
#include "SetupScreenFixture.h"
#include "TemporarySystemFolder.h"
#include "TemporaryUserFiles.h"
#include "TestServer.h"
#include "Twips.h"
#include "clsDatabase.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <limits>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using morvik::DatabaseForm;
using morvik::MessageBoxRequest;
using morvik::MessageIcon;
using morvik::TwipsRect;
using morvik::test::FileSizeLimit;
using morvik::test::OrdinaryUser;
using morvik::test::PortOverride;
using morvik::test::processQueuedEvents;
using morvik::test::RecordingMessageBoxes;
using morvik::test::TemporarySystemFolder;
using morvik::test::TemporaryUserFiles;
using morvik::test::unusedPort;
using morvik::test::workingSettings;

namespace {

// These are compared letter for letter with the recorded box texts, so a new wording in the form
// has to be repeated here.
const QString connected = u"Connect to successfuly"_s;
const QString connectFailed = u"Connect to fail"_s;
const QString testFailed = u"Connection fail"_s;
const QString notSaved = u"The connection settings could not be saved."_s;

// What stands in the way of saving the settings.
enum class SaveObstacle {
    SettingsPathIsAFolder,
    KeyCannotBeCreated,
    ReadOnlyFile,
    ReadOnlyFolder,
    DiskFull,
};

// overrideCursor() gives the top of Qt's cursor stack, or null when nothing overrides the cursor;
// null counts as no wait cursor.
bool waitCursorShown()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

} // namespace

// Makes both types known to the meta-type system, through which QTest::addColumn and QFETCH pass
// their values. The macro specialises a Qt template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(morvik::TwipsRect)
Q_DECLARE_METATYPE(SaveObstacle)

class SetupScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void windowIsAnOrdinaryTopLevelWindow();
    void controlsStandAsDesigned_data();
    void controlsStandAsDesigned();
    void passwordBoxShowsStars();
    void focusStartsInServerNameAndFollowsTabOrder();
    void enterAndEscapeDoNothing_data();
    void enterAndEscapeDoNothing();

    void screenOpensFilledFromTheLog();
    void missingLogIsReportedBeforeTheScreenOpens();

    void successfulTestHandsOverAfterTheMessage();
    void failedTestKeepsTheScreen_data();
    void failedTestKeepsTheScreen();
    void settingsFileHoldsExactlyTheNewLines_data();
    void settingsFileHoldsExactlyTheNewLines();
    void unsavedSettingsAreReportedAndNotTested_data();
    void unsavedSettingsAreReportedAndNotTested();
    void testAfterAHandBackTestsTheNewValues();

private:
    void enter(const morvik::ConnectionSettings& settings);

    // Optional, so that init can build the surroundings anew for each row and cleanup can end them
    // at a chosen moment, after the form is gone.
    std::optional<morvik::test::ScreenSurroundings> m_screen;
    std::unique_ptr<DatabaseForm> m_form;
    // Raised by the callback given to the form. The test object outlives the single tests, so init
    // has to set it back to zero.
    int m_loginShown = 0;
};

// Asks for the test server once, before anything else. An exception becomes a QFAIL with its text,
// and a failed initTestCase keeps QTest from running the tests at all.
void SetupScreenTest::initTestCase()
{
    try {
        morvik::test::testServer();
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
}

// The surroundings are set up before the form, so that the form is built and shown within them.
// The callback holds this, which outlives every form.
void SetupScreenTest::init()
{
    m_screen.emplace();
    m_loginShown = 0;
    m_form = std::make_unique<DatabaseForm>([this] { ++m_loginShown; });
}

// Takes things down in the reverse order of init. Queued events are run while the surroundings
// still stand, so that nothing left over from this form reaches the next row. QTest calls this
// after a failed check too, since QCOMPARE and QVERIFY merely return from the test function.
void SetupScreenTest::cleanup()
{
    m_form->Unload();
    m_form.reset();
    processQueuedEvents();
    m_screen.reset();
}

void SetupScreenTest::enter(const morvik::ConnectionSettings& settings)
{
    morvik::test::enterOnSetupScreen(*m_form, settings);
}

void SetupScreenTest::windowIsAnOrdinaryTopLevelWindow()
{
    m_form->Show();
    QWidget* window = m_form->window();
    QVERIFY(window->isWindow());
    // qobject_cast gives null unless the window is a QDialog or derived from one, so this demands
    // a plain window.
    QVERIFY(!qobject_cast<QDialog*>(window));
    QCOMPARE(window->windowTitle(), u"Connect to Data Base"_s);
    QCOMPARE(window->windowType(), Qt::Window); // not a tool window: it has a taskbar entry
    const Qt::WindowFlags flags = window->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(window->minimumSize() != window->maximumSize()); // resizable
    // A twip is 1/1440 inch: at 96 dpi, 4680 by 3090 twips come to 312 by 206 pixels. The two
    // directions are converted with their own dpi.
    QCOMPARE(window->size(), QSize(morvik::twipsToPixels(4680, window->logicalDpiX()),
                                   morvik::twipsToPixels(3090, window->logicalDpiY())));
}

// One row for each control: its object name, class, text, place as left, top, width and height in
// twips, and accessible name. The last column is compared for line edits alone; they carry the
// text of the label beside them, because they have no visible text of their own.
void SetupScreenTest::controlsStandAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    QTest::addColumn<TwipsRect>("twips");
    QTest::addColumn<QString>("accessibleName");

    QTest::newRow("Label1") << u"Label1"_s << u"QLabel"_s << u"Server Name"_s
                            << TwipsRect{480, 360, 975, 405} << QString();
    QTest::newRow("txtservername") << u"txtservername"_s << u"QLineEdit"_s << QString()
                                   << TwipsRect{1560, 360, 2415, 285} << u"Server Name"_s;
    QTest::newRow("Label2") << u"Label2"_s << u"QLabel"_s << u"User anme"_s
                            << TwipsRect{480, 720, 975, 285} << QString();
    QTest::newRow("txtusername") << u"txtusername"_s << u"QLineEdit"_s << QString()
                                 << TwipsRect{1560, 720, 2415, 285} << u"User anme"_s;
    QTest::newRow("Label3") << u"Label3"_s << u"QLabel"_s << u"Password"_s
                            << TwipsRect{480, 1080, 975, 285} << QString();
    QTest::newRow("txtpassword") << u"txtpassword"_s << u"QLineEdit"_s << QString()
                                 << TwipsRect{1560, 1080, 2415, 285} << u"Password"_s;
    QTest::newRow("btntest") << u"btntest"_s << u"QPushButton"_s << u"Test"_s
                             << TwipsRect{1560, 1800, 1215, 495} << QString();
}

void SetupScreenTest::controlsStandAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, text);
    QFETCH(TwipsRect, twips);
    QFETCH(QString, accessibleName);

    // No log: the server-name box keeps its initial text.
    QFile::remove(m_screen->systemFolder().logPath());
    // The log has to be gone before Show, which is when the form fills the server-name box. With
    // the log there, the empty text expected for txtservername would not match.
    m_form->Show();
    QWidget* window = m_form->window();
    auto* control = window->findChild<QWidget*>(name);
    QVERIFY(control);
    // The class name is compared exactly, so a derived widget class with its own Q_OBJECT fails
    // here even though the casts below would accept it.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), className);
    const qreal dpiX = window->logicalDpiX();
    const qreal dpiY = window->logicalDpiY();
    // geometry() is relative to the parent widget. At 96 dpi a pixel is 15 twips, so txtservername
    // is expected at 104, 24 with a size of 161 by 19.
    QCOMPARE(control->geometry(),
             QRect(morvik::twipsToPixels(twips.left, dpiX), morvik::twipsToPixels(twips.top, dpiY),
                   morvik::twipsToPixels(twips.width, dpiX),
                   morvik::twipsToPixels(twips.height, dpiY)));
    if (auto* label = qobject_cast<QLabel*>(control)) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->textFormat(), Qt::PlainText); // no access keys, no markup
    } else if (auto* box = qobject_cast<QLineEdit*>(control)) {
        QCOMPARE(box->text(), text);
        QCOMPARE(box->accessibleName(), accessibleName);
        // A QLineEdit stops at 32767 characters by default, so the form has to raise the limit
        // itself.
        QCOMPARE(box->maxLength(), std::numeric_limits<int>::max());
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), text);
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
}

// text() returns what was typed and displayText() what is painted. The mask character normally
// comes from the style, so the stars have to hold whatever style is in use: four letters, four
// stars.
void SetupScreenTest::passwordBoxShowsStars()
{
    m_form->Show();
    QLineEdit* txtpassword = m_form->txtpassword();
    QCOMPARE(txtpassword->echoMode(), QLineEdit::Password);
    QTest::keyClicks(txtpassword, u"s3cr"_s);
    QCOMPARE(txtpassword->text(), u"s3cr"_s);
    QCOMPARE(txtpassword->displayText(), u"****"_s);
}

void SetupScreenTest::focusStartsInServerNameAndFollowsTabOrder()
{
    m_form->Show();
    QWidget* window = m_form->window();
    // focusWidget() is null as long as no window of the application is active, so the test has to
    // wait before it asks for the focus.
    QVERIFY(QTest::qWaitForWindowActive(window));
    const QList<QWidget*> order{m_form->txtservername(), m_form->txtusername(),
                                m_form->txtpassword(), m_form->btntest()};
    QCOMPARE(QApplication::focusWidget(), order.first());
    // Presses Tab four times and expects indexes 1, 2, 3 and then 4 % 4 = 0: from the button the
    // focus goes round to the server name again.
    for (qsizetype next = 1; next <= order.size(); ++next) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), order.at(next % order.size()));
    }
}

// Three boxes with three keys each give nine rows. Qt reports Return and the keypad's Enter as
// different keys, so both are tried. The key travels as an int and is cast back in the test.
void SetupScreenTest::enterAndEscapeDoNothing_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");

    for (const QString& control : {u"txtservername"_s, u"txtusername"_s, u"txtpassword"_s}) {
        const QByteArray name = control.toLatin1();
        QTest::newRow((name + " Return").constData()) << control << int(Qt::Key_Return);
        QTest::newRow((name + " Enter").constData()) << control << int(Qt::Key_Enter);
        QTest::newRow((name + " Escape").constData()) << control << int(Qt::Key_Escape);
    }
}

void SetupScreenTest::enterAndEscapeDoNothing()
{
    QFETCH(QString, control);
    QFETCH(int, key);

    m_form->Show();
    QWidget* window = m_form->window();
    QVERIFY(QTest::qWaitForWindowActive(window));
    // The spy is connected before the key is sent, so it also catches a click that the key causes
    // at once.
    QSignalSpy clicks(m_form->btntest(), &QPushButton::clicked);
    auto* box = window->findChild<QLineEdit*>(control);
    box->setFocus();
    box->setText(u"typed"_s);
    QTest::keyClick(box, static_cast<Qt::Key>(key));
    // Runs what the key may have queued; a delayed click or close would otherwise go unseen by the
    // checks below.
    processQueuedEvents();

    QCOMPARE(clicks.size(), 0);
    QVERIFY(m_screen->boxes.shown.isEmpty());
    QVERIFY(m_form->isLoaded());
    QVERIFY(window->isVisible());
    QCOMPARE(box->text(), u"typed"_s);
    // A press of Test writes this file, so its absence is further proof that no key set off a
    // save.
    QVERIFY(!QFile::exists(m_screen->files().settingsFile()));
}

// The address comes from the log in the surroundings, as the next test shows by removing it. User
// name and password are never filled in.
void SetupScreenTest::screenOpensFilledFromTheLog()
{
    m_form->Show();
    QVERIFY(m_form->window()->isVisible());
    QCOMPARE(m_form->txtservername()->text(), u"127.0.0.1"_s);
    QVERIFY(m_form->txtusername()->text().isEmpty());
    QVERIFY(m_form->txtpassword()->text().isEmpty());
    QVERIFY(m_screen->boxes.shown.isEmpty());
}

void SetupScreenTest::missingLogIsReportedBeforeTheScreenOpens()
{
    QFile::remove(m_screen->systemFolder().logPath());
    // Starts as true, the opposite of what is expected, so the test also fails if no box appears
    // and the hook is never run.
    bool visibleDuringMessage = true;
    m_screen->boxes.whileShown = [&](const MessageBoxRequest&) {
        QWidget* window = m_form->window();
        visibleDuringMessage = window && window->isVisible();
    };
    m_form->Show();

    QCOMPARE(m_screen->boxes.texts(),
             QStringList{u"SqlServer 2000 Not Installed Properly ....."_s});
    QCOMPARE(m_screen->boxes.shown.first().icon, MessageIcon::None);
    QCOMPARE(m_screen->boxes.shown.first().caption, u"Morvik"_s);
    QVERIFY(!visibleDuringMessage);
    QVERIFY(m_form->window()->isVisible());
    QVERIFY(m_form->txtservername()->text().isEmpty());
}

// Checks the order of a successful test: the message comes first, over the visible form, and the
// handover to the login follows once the box is gone. The count is therefore 0 inside the hook and
// 1 at the end.
void SetupScreenTest::successfulTestHandsOverAfterTheMessage()
{
    m_form->Show();
    QCOMPARE(m_form->objDatabase(), nullptr); // created by the first Test
    bool visibleDuringMessage = false;
    int loginShownDuringMessage = -1;
    m_screen->boxes.whileShown = [&](const MessageBoxRequest&) {
        QWidget* window = m_form->window();
        visibleDuringMessage = window && window->isVisible();
        loginShownDuringMessage = m_loginShown;
    };
    enter(workingSettings());
    // A real mouse click, unlike the direct calls of btntest_Click in other tests, so the
    // connection from the button's signal to the handler is covered here.
    QTest::mouseClick(m_form->btntest(), Qt::LeftButton);

    QCOMPARE(m_screen->boxes.texts(), QStringList{connected});
    QCOMPARE(m_screen->boxes.shown.first().icon, MessageIcon::None);
    QCOMPARE(m_screen->boxes.shown.first().caption, u"Morvik"_s);
    QVERIFY(visibleDuringMessage);
    QCOMPARE(loginShownDuringMessage, 0);
    QCOMPARE(m_loginShown, 1);
    QVERIFY(!m_form->isLoaded());
    // Once unloaded, the form answers null for its controls, but the database object stays,
    // because the login goes on with it.
    QCOMPARE(m_form->txtservername(), nullptr);
    QVERIFY(m_form->objDatabase());
    QVERIFY(!waitCursorShown());
}

void SetupScreenTest::failedTestKeepsTheScreen_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("nothingListens");

    const morvik::ConnectionSettings working = workingSettings();
    QTest::newRow("wrong password")
        << working.server << working.user << u"not-the-password"_s << false;
    QTest::newRow("unknown user") << working.server << u"nobody_here"_s << working.password
                                  << false;
    // Empty boxes are not stopped by a check of their own; they lead to the same two messages as
    // any other failed attempt.
    QTest::newRow("all boxes empty") << QString() << QString() << QString() << false;
    // The settings of this row are right, so only the overridden port can make the attempt fail.
    QTest::newRow("nothing listens") << working.server << working.user << working.password << true;
}

// A failed attempt gives two boxes, the report of the connection and then the result of the test.
// The form must stay open with the typed texts in place, and the login must not be called.
void SetupScreenTest::failedTestKeepsTheScreen()
{
    QFETCH(QString, server);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, nothingListens);

    std::unique_ptr<PortOverride> port;
    if (nothingListens)
        port = std::make_unique<PortOverride>(unusedPort);
    m_form->Show();
    // Collects the texts of those boxes that come up under the wait cursor. The first belongs in
    // here; the second has to find the cursor restored.
    QStringList waitingDuring;
    m_screen->boxes.whileShown = [&](const MessageBoxRequest& box) {
        if (waitCursorShown())
            waitingDuring.append(box.text);
    };
    enter({server, user, password});
    m_form->btntest_Click();

    QCOMPARE(m_screen->boxes.texts(), (QStringList{connectFailed, testFailed}));
    QCOMPARE(m_screen->boxes.shown.last().icon, MessageIcon::None);
    QCOMPARE(m_screen->boxes.shown.last().caption, u"Morvik"_s);
    // The wait lasts for the connection attempt, its report included, and no longer.
    QCOMPARE(waitingDuring, QStringList{connectFailed});
    QVERIFY(!waitCursorShown());
    // The details of the report must not show the password. The empty row is left out because
    // every string contains the empty string, which would make the check fail.
    if (!password.isEmpty())
        QVERIFY(!m_screen->boxes.shown.first().detail.contains(password));

    QVERIFY(m_form->isLoaded());
    QVERIFY(m_form->window()->isVisible());
    QCOMPARE(m_loginShown, 0);
    QCOMPARE(m_form->txtservername()->text(), server);
    QCOMPARE(m_form->txtusername()->text(), user);
    QCOMPARE(m_form->txtpassword()->text(), password);
}

void SetupScreenTest::settingsFileHoldsExactlyTheNewLines_data()
{
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<QByteArray>("oldContent");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    const morvik::ConnectionSettings working = workingSettings();
    QTest::newRow("no old file") << false << QByteArray() << working.server << working.user
                                 << working.password;
    // The old file has five lines and the new one three, so leftovers would show if the file were
    // overwritten without being cut.
    QTest::newRow("old lines replaced")
        << true << "old-server\r\nold-user\r\nold-password\r\nmore\r\nlines\r\n"_ba
        << working.server << working.user << working.password;
    // Spaces in front, at the end and inside belong to the value; trimming on the way to the file
    // would fail this row.
    QTest::newRow("texts as they stand")
        << true << "x\n"_ba << u" spaced server "_s << u"  user  "_s << u" pass word "_s;
    QTest::newRow("all empty") << false << QByteArray() << QString() << QString() << QString();
    QTest::newRow("non-ASCII") << false << QByteArray() << u"sérver"_s << u"üser"_s
                               << u"pässword"_s;
}

// Looks only at the file, whatever the connection attempt makes of the settings. It is read
// through m_screen, not through the form, which unloads itself when the attempt succeeds.
void SetupScreenTest::settingsFileHoldsExactlyTheNewLines()
{
    QFETCH(bool, oldFile);
    QFETCH(QByteArray, oldContent);
    QFETCH(QString, server);
    QFETCH(QString, user);
    QFETCH(QString, password);

    if (oldFile)
        m_screen->files().writeSettingsBytes(oldContent);
    m_form->Show();
    enter({server, user, password});
    m_form->btntest_Click();

    const QByteArray content = m_screen->files().settingsBytes();
    QVERIFY(content.endsWith("\r\n"));
    // Without the last line break, the split at '\n' gives exactly three parts, the first two
    // still ending in '\r': "a\r\nb\r\nc\r\n" becomes "a\r", "b\r" and "c".
    const QList<QByteArray> lines = content.chopped(2).split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), server.toLocal8Bit() + '\r');
    QCOMPARE(lines.at(1), user.toLocal8Bit() + '\r');
    const QByteArray protectedLine = lines.at(2);
    QVERIFY(!protectedLine.contains('\r'));
    // This holds for an empty password as well: its line still carries protected data, not a
    // blank.
    QVERIFY(!protectedLine.isEmpty());
    // The strict option makes the result false at the first character outside Base64; the default
    // would skip it silently.
    QVERIFY(QByteArray::fromBase64Encoding(protectedLine, QByteArray::AbortOnBase64DecodingErrors));
    if (!password.isEmpty())
        QVERIFY(!protectedLine.contains(password.toLocal8Bit()));
    QCOMPARE(morvik::recoverPassword(QString::fromLatin1(protectedLine)), password);
}

void SetupScreenTest::unsavedSettingsAreReportedAndNotTested_data()
{
    QTest::addColumn<SaveObstacle>("obstacle");

    QTest::newRow("settings path is a folder") << SaveObstacle::SettingsPathIsAFolder;
    QTest::newRow("key cannot be created") << SaveObstacle::KeyCannotBeCreated;
    QTest::newRow("read-only file") << SaveObstacle::ReadOnlyFile;
    QTest::newRow("folder not writable") << SaveObstacle::ReadOnlyFolder;
    QTest::newRow("disk full") << SaveObstacle::DiskFull;
}

// Each row puts its obstacle in place, presses Test once and expects a single critical box, an
// untouched old file and no connection attempt. The obstacle is prepared with full rights, and
// only the click runs under OrdinaryUser.
void SetupScreenTest::unsavedSettingsAreReportedAndNotTested()
{
    QFETCH(SaveObstacle, obstacle);

    // Old settings that would connect: a Test that went on with them would succeed.
    const morvik::ConnectionSettings working = workingSettings();
    const QByteArray oldContent =
        (working.server + u"\r\n"_s + working.user + u"\r\n"_s + working.password + u"\r\n"_s)
            .toLocal8Bit();
    const QString settingsFolder = QFileInfo(m_screen->files().settingsFile()).path();
    std::optional<FileSizeLimit> fullDisk;
    switch (obstacle) {
    case SaveObstacle::SettingsPathIsAFolder:
        // Makes a folder under the very name of the settings file, so no file can be opened there.
        // This row has no old content, which is why the comparison further down leaves it out.
        QVERIFY(QDir().mkpath(m_screen->files().settingsFile()));
        break;
    // The braces are needed because the case declares initialised variables, which a jump to a
    // later case may not cross.
    case SaveObstacle::KeyCannotBeCreated: {
        m_screen->files().writeSettingsBytes(oldContent);
        const QString keyFolder = QFileInfo(m_screen->files().keyFile()).path();
        QVERIFY(QDir().mkpath(QFileInfo(keyFolder).path()));
        QFile blocker(keyFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the key's folder belongs
        break;
    }
    case SaveObstacle::ReadOnlyFile:
        m_screen->files().writeSettingsBytes(oldContent);
        // Where the folder is writable, a rename can replace even a read-only file, so the save
        // has to heed the permission of the file itself.
        QVERIFY(QFile::setPermissions(m_screen->files().settingsFile(), QFileDevice::ReadOwner));
        break;
    case SaveObstacle::ReadOnlyFolder:
        m_screen->files().writeSettingsBytes(oldContent);
        // The folder can still be entered and read, but nothing can be created or renamed in it.
        // The old file keeps its own permissions, so the folder alone has to stop the save.
        QVERIFY(
            QFile::setPermissions(settingsFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        break;
    case SaveObstacle::DiskFull:
        m_screen->files().writeSettingsBytes(oldContent);
        morvik::protectPassword(QString()); // the key is there; only the settings meet the limit
        break;
    }
    // Runs on early returns from failed checks too. Without write permission on the folder, its
    // files could not be deleted when the surroundings are taken down.
    const auto restoreFolder = qScopeGuard([&] {
        QFile::setPermissions(settingsFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
    });
    m_form->Show();
    // Differs from the old password, so a written file would be noticed, and it can be searched
    // for in the details of the box.
    const QString typedPassword = u"typed-password"_s;
    enter({working.server, working.user, typedPassword});
    {
        // File permissions do not hold back a superuser, so the read-only rows would not fail if
        // the click ran as one. The block ends this before the results are checked.
        const OrdinaryUser user(m_screen->files().folder());
        // Set only now, after the old content and the key were written, and lifted straight after
        // the click, so the limit meets nothing but the save.
        if (obstacle == SaveObstacle::DiskFull)
            fullDisk.emplace(16); // less than the three lines
        m_form->btntest_Click();
        fullDisk.reset();
    }

    // Exactly one box: a connection report after it would mean that Test had gone on without saved
    // settings.
    QCOMPARE(m_screen->boxes.texts(), QStringList{notSaved});
    const MessageBoxRequest& box = m_screen->boxes.shown.first();
    QCOMPARE(box.icon, MessageIcon::Critical);
    QCOMPARE(box.caption, u"Morvik"_s);
    QVERIFY2(box.detail.contains(m_screen->files().settingsFile()), qPrintable(box.detail));
    QVERIFY(!box.detail.contains(typedPassword));
    // Byte for byte the same: a save that fails must not leave a cut or half-written file behind.
    if (obstacle != SaveObstacle::SettingsPathIsAFolder)
        QCOMPARE(m_screen->files().settingsBytes(), oldContent);
    QVERIFY(m_form->isLoaded());
    QCOMPARE(m_loginShown, 0);
    QCOMPARE(m_form->objDatabase(), nullptr); // no connection was tried
}

// Goes through success, hand-back, failure and success on one form, and checks that each attempt
// uses the texts now in the boxes and that the database object stays the same one throughout.
void SetupScreenTest::testAfterAHandBackTestsTheNewValues()
{
    m_form->Show();
    enter(workingSettings());
    m_form->btntest_Click();
    QCOMPARE(m_loginShown, 1);
    morvik::clsDatabase* const firstInstance = m_form->objDatabase();
    QVERIFY(firstInstance);
    // Lets the unloading from the first handover finish before the form is shown again.
    processQueuedEvents();

    // The login dialog hands back: the screen loads afresh, its instance still connected.
    m_form->Show();
    QCOMPARE(m_form->txtservername()->text(), u"127.0.0.1"_s);
    QVERIFY(m_form->txtusername()->text().isEmpty());
    morvik::ConnectionSettings wrong = workingSettings();
    wrong.password = u"not-the-password"_s;
    enter(wrong);
    m_form->btntest_Click();
    // The recorder keeps the boxes of the whole test, so mid(1) skips the success message of the
    // first attempt.
    QCOMPARE(m_screen->boxes.texts().mid(1), (QStringList{connectFailed, testFailed}));
    QCOMPARE(m_form->objDatabase(), firstInstance);

    enter(workingSettings());
    m_form->btntest_Click();
    QCOMPARE(m_screen->boxes.texts().last(), connected);
    QCOMPARE(m_loginShown, 2);
    QCOMPARE(m_form->objDatabase(), firstInstance);
}

// The form needs widgets, so this main function creates a QApplication. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(SetupScreenTest)
#include "tst_setupscreen.moc"
