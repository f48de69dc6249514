/*
 * Drives the login dialog through its real controls and checks its look, its keyboard handling and
 * the outcome of a login against a test database server. Each test gets fresh user files with
 * working connection settings, a recorder in place of real message boxes, and a newly shown form.
 * The form reports its two ways out through callbacks, which the fixture only counts: back to the
 * connection setup, or the end of the login. Tests then compare the recorded messages, those
 * counters, the wait cursor and the state of the form. Focus and selection after a refusal are
 * settled in queued events, so these must be processed before they are checked.
 */
#include "ConnectionSettings.h"
#include "EventQueue.h"
#include "InitialPassword.h"
#include "LoginForm.h"
#include "RecordingMessageBoxes.h"
#include "SettingsFile.h"
#include "TemporaryUserFiles.h"
#include "TestServer.h"
#include "Twips.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using morvik::LoginForm;
using morvik::MessageBoxRequest;
using morvik::MessageIcon;
using morvik::test::processQueuedEvents;
using morvik::test::RecordingMessageBoxes;
using morvik::test::TemporaryUserFiles;
using morvik::test::workingSettings;

namespace {

// Compared exactly as the dialog shows them, spelling and capitals included.
const QString loggedOn = u"logon sucess full"_s;
const QString refused = u"Invalid Password, try again!"_s;
const QString lookupFailed = u"The user could not be looked up."_s;

} // namespace

// The members below are rebuilt or cleared in init(), so no test depends on what another one left
// behind.
class LoginScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void windowIsAFixedCentredDialog();
    void controlsStandAsDesigned_data();
    void controlsStandAsDesigned();
    void boxesBehaveAsDesigned();
    void focusStartsInUserNameAndFollowsTabOrder();
    void accessKeysReachTheBoxes_data();
    void accessKeysReachTheBoxes();
    void passwordBoxStartsWithTheSetting_data();
    void passwordBoxStartsWithTheSetting();

    void emptyBoxIsReportedWithoutConnecting_data();
    void emptyBoxIsReportedWithoutConnecting();
    void lookupDecidesTheLogin_data();
    void lookupDecidesTheLogin();
    void typingAfterARefusalReplacesThePassword();
    void enterPressesOK_data();
    void enterPressesOK();
    void cancelEndsWithoutDatabaseAccess_data();
    void cancelEndsWithoutDatabaseAccess();
    void closeBoxUnloadsTheDialog();
    void connectionFailureHandsBackToSetup();
    void lookupFailureIsReportedAndTheDialogStays_data();
    void lookupFailureIsReportedAndTheDialogStays();

private:
    void showLoginForm();
    void enter(const QString& userName, const QString& password);
    // The settings file goes, so any attempt to connect would show "Connect to fail".
    void forbidDatabaseAccess();

    std::unique_ptr<TemporaryUserFiles> m_files;
    std::unique_ptr<RecordingMessageBoxes> m_boxes;
    std::unique_ptr<LoginForm> m_form;
    // One entry per message box, in the order shown: whether the wait cursor was on at that
    // moment. Its length therefore also confirms the number of boxes.
    QList<bool> m_waitCursorWhileShown;
    int m_setupShown = 0;
    int m_ended = 0;
    // Taken inside the setup callback, since the order of unloading and handing over cannot be
    // seen afterwards.
    bool m_loadedWhenSetupShown = false;
};

void LoginScreenTest::initTestCase()
{
    try {
        // Called once up front, so that a server that cannot be had stops the run here with its
        // reason and does not surface as a wrong message in each login test.
        morvik::test::testServer();
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
}

void LoginScreenTest::init()
{
    // The temporary files come first, so that the settings written next land there. The recorder
    // must be in place before the form is shown and can report anything.
    m_files = std::make_unique<TemporaryUserFiles>();
    morvik::writeSettingsFile(workingSettings());
    m_boxes = std::make_unique<RecordingMessageBoxes>();
    m_boxes->whileShown = [this](const MessageBoxRequest&) {
        m_waitCursorWhileShown.append(QGuiApplication::overrideCursor() != nullptr);
    };
    m_waitCursorWhileShown.clear();
    m_setupShown = 0;
    m_ended = 0;
    m_loadedWhenSetupShown = false;
    // The first callback leads back to the connection setup, the second ends the login. Neither
    // closes or replaces the form, so a test can look at it as the login left it.
    m_form = std::make_unique<LoginForm>(
        [this] {
            ++m_setupShown;
            m_loadedWhenSetupShown = m_form->isLoaded();
        },
        [this] { ++m_ended; });
    showLoginForm();
}

void LoginScreenTest::cleanup()
{
    // The form goes first, while the recorder and the files it may use still exist. Events it
    // queued are then processed, and only after that is a remaining wait cursor a real leftover.
    m_form.reset();
    processQueuedEvents();
    QVERIFY2(!QGuiApplication::overrideCursor(), "the wait cursor was left on");
    m_boxes.reset();
    m_files.reset();
}

void LoginScreenTest::showLoginForm()
{
    m_form->Show();
    QVERIFY(m_form->isLoaded());
    // Keyboard focus can only be relied on in an active window, and many tests compare the focus
    // widget or send keys to it.
    QVERIFY(QTest::qWaitForWindowActive(m_form->window()));
}

void LoginScreenTest::enter(const QString& userName, const QString& password)
{
    m_form->txtUserName()->setText(userName);
    m_form->txtPassword()->setText(password);
}

void LoginScreenTest::forbidDatabaseAccess()
{
    // Fails if the file was not there, so a test cannot believe it has cut off the database when
    // it has not.
    QVERIFY(QFile::remove(m_files->settingsFile()));
}

void LoginScreenTest::windowIsAFixedCentredDialog()
{
    QWidget* window = m_form->window();
    QCOMPARE(window->windowTitle(), u"Login"_s);
    QVERIFY(!window->isModal());

    const Qt::WindowFlags flags = window->windowFlags();
    QCOMPARE(window->windowType(), Qt::Tool); // keeps it out of the taskbar
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

    const QScreen* screen = QGuiApplication::primaryScreen();
    // A twip is 1/1440 inch. At 96 dots per inch the client area is 3750 * 96 / 1440 = 250 by 1545
    // * 96 / 1440 = 103 pixels.
    const QSize client(morvik::twipsToPixels(3750, screen->logicalDotsPerInchX()),
                       morvik::twipsToPixels(1545, screen->logicalDotsPerInchY()));
    QCOMPARE(window->size(), client);
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(window->minimumSize(), client);
    QCOMPARE(window->maximumSize(), client);

    // Measured against the area left free by panels. The tolerance of two pixels, both directions
    // added together, absorbs the rounding of centres to whole pixels.
    const QPoint offCentre = window->geometry().center() - screen->availableGeometry().center();
    QVERIFY2(offCentre.manhattanLength() <= 2,
             qPrintable(u"%1,%2 off centre"_s.arg(offCentre.x()).arg(offCentre.y())));
}

void LoginScreenTest::controlsStandAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    // Left, top, width and height in twips, so that the rows hold at any screen resolution.
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("text");

    QTest::newRow("lblLabels(0)") << u"lblLabels_0"_s << QRect(105, 150, 1080, 270)
                                  << u"&User Name:"_s;
    QTest::newRow("txtUserName") << u"txtUserName"_s << QRect(1290, 135, 2325, 345) << u"test"_s;
    QTest::newRow("lblLabels(1)") << u"lblLabels_1"_s << QRect(105, 540, 1080, 270)
                                  << u"&Password:"_s;
    QTest::newRow("txtPassword") << u"txtPassword"_s << QRect(1290, 525, 2325, 345) << QString();
    QTest::newRow("cmdOK") << u"cmdOK"_s << QRect(495, 1020, 1140, 390) << u"OK"_s;
    QTest::newRow("cmdCancel") << u"cmdCancel"_s << QRect(2100, 1020, 1140, 390) << u"Cancel"_s;
}

void LoginScreenTest::controlsStandAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(QString, text);

    // Found by object name, so the names in the rows are part of what the form must keep.
    const auto* control = m_form->window()->findChild<QWidget*>(name);
    QVERIFY(control);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpiX = screen->logicalDotsPerInchX();
    const qreal dpiY = screen->logicalDotsPerInchY();
    // Each of the four values is converted by itself. For txtUserName at 96 dots per inch, 1290,
    // 135, 2325 and 345 twips become 86, 9, 155 and 23 pixels.
    const QRect pixels(
        morvik::twipsToPixels(twips.x(), dpiX), morvik::twipsToPixels(twips.y(), dpiY),
        morvik::twipsToPixels(twips.width(), dpiX), morvik::twipsToPixels(twips.height(), dpiY));
    QCOMPARE(control->geometry(), pixels);
    // Read as a property because labels, line edits and buttons all have one called "text", which
    // spares a cast for each type.
    QCOMPARE(control->property("text").toString(), text);
    QVERIFY(control->isVisible());
}

void LoginScreenTest::boxesBehaveAsDesigned()
{
    QLineEdit* userName = m_form->txtUserName();
    QLineEdit* password = m_form->txtPassword();
    QCOMPARE(userName->accessibleName(), u"User Name"_s);
    QCOMPARE(password->accessibleName(), u"Password"_s);
    // The buddy is what an access key in the label's text moves the focus to.
    QCOMPARE(m_form->window()->findChild<QLabel*>(u"lblLabels_0"_s)->buddy(), userName);
    QCOMPARE(m_form->window()->findChild<QLabel*>(u"lblLabels_1"_s)->buddy(), password);
    QVERIFY(m_form->cmdOK()->isDefault());
    QVERIFY(!m_form->cmdCancel()->isDefault());

    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QTest::keyClicks(password, u"ab c"_s);
    QCOMPARE(password->text(), u"ab c"_s);
    // One asterisk for each of the four characters, the blank included. The mask character depends
    // on the style unless it is set.
    QCOMPARE(password->displayText(), u"****"_s);

    // A QLineEdit cuts text at 32767 characters by default, so 40000 come through whole only if
    // the form has raised that limit.
    const QString longText(40000, u'x');
    userName->setText(longText);
    password->setText(longText);
    QCOMPARE(userName->text(), longText);
    QCOMPARE(password->text(), longText);
}

void LoginScreenTest::focusStartsInUserNameAndFollowsTabOrder()
{
    QCOMPARE(QApplication::focusWidget(), m_form->txtUserName());

    // Starts with the box after the first one and ends with the first, so the last step checks
    // that the order wraps round.
    const QList<QWidget*> tabOrder{m_form->txtPassword(), m_form->cmdOK(), m_form->cmdCancel(),
                                   m_form->txtUserName()};
    for (QWidget* next : tabOrder) {
        // Each key goes to the widget that has the focus now, as it would from a keyboard.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void LoginScreenTest::accessKeysReachTheBoxes_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QString>("box");

    QTest::newRow("Alt+U") << Qt::Key_U << u"txtUserName"_s;
    QTest::newRow("Alt+P") << Qt::Key_P << u"txtPassword"_s;
}

void LoginScreenTest::accessKeysReachTheBoxes()
{
    QFETCH(Qt::Key, key);
    QFETCH(QString, box);

    // Starting from a control that is neither of the boxes makes the focus really move in both
    // rows. The end counter then shows that the key did not press Cancel on the way.
    m_form->cmdCancel()->setFocus();
    QTest::keyClick(m_form->cmdCancel(), key, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), box);
    QCOMPARE(m_ended, 0);
}

void LoginScreenTest::passwordBoxStartsWithTheSetting_data()
{
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("absent") << QStringList() << QString();
    QTest::newRow("stored") << QStringList{u"Initial pass;word"_s} << u"Initial pass;word"_s;
    QTest::newRow("replaced") << QStringList{u"first"_s, u"second"_s} << u"second"_s;
    // Writing an empty password removes the setting.
    QTest::newRow("removed") << QStringList{u"first"_s, QString()} << QString();
}

void LoginScreenTest::passwordBoxStartsWithTheSetting()
{
    QFETCH(QStringList, writes);
    QFETCH(QString, expected);

    for (const QString& password : writes)
        morvik::writeInitialPassword(password);
    QCOMPARE(morvik::readInitialPassword(), expected);

    // Every load reads the setting afresh.
    m_form->Unload();
    showLoginForm();
    QCOMPARE(m_form->txtPassword()->text(), expected);
    QCOMPARE(m_form->txtUserName()->text(), u"test"_s);

    QFile ini(m_files->applicationSettingsFile());
    // Qt reports the current user's rights in addition to the owner's, so those two bits are
    // masked out. What remains must be read and write for the owner, with nothing for group or
    // others.
    if (ini.exists())
        QCOMPARE(ini.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // In a row that never wrote anything there may be no file, and then there is nothing to
    // search.
    if (ini.open(QIODevice::ReadOnly)) {
        const QByteArray content = ini.readAll();
        for (const QString& password : writes) {
            // An empty string is contained in any text, so it would fail the search without
            // meaning anything.
            if (!password.isEmpty())
                QVERIFY2(!content.contains(password.toUtf8()), "the password is stored in clear");
        }
    }
    // A removed password must leave no key behind, not one with an empty value.
    QCOMPARE(QSettings(m_files->applicationSettingsFile(), QSettings::IniFormat)
                 .contains(u"Login/InitialPassword"_s),
             !expected.isEmpty());
}

void LoginScreenTest::emptyBoxIsReportedWithoutConnecting_data()
{
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");

    // With both boxes empty only the user name is reported: it is checked first and the check
    // stops there.
    QTest::newRow("both empty") << QString() << QString() << u"Enter the user name"_s
                                << u"txtUserName"_s;
    QTest::newRow("user name empty")
        << QString() << u"secret"_s << u"Enter the user name"_s << u"txtUserName"_s;
    QTest::newRow("password empty")
        << u"test"_s << QString() << u"enter the password"_s << u"txtPassword"_s;
}

void LoginScreenTest::emptyBoxIsReportedWithoutConnecting()
{
    QFETCH(QString, userName);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(QString, focus);

    // If the form tried to connect all the same, the missing settings would show up as a different
    // message below.
    forbidDatabaseAccess();
    enter(userName, password);
    m_form->LoginSucceeded = true; // as left by an earlier attempt
    // Puts the focus outside both boxes, so that finding it in one of them afterwards is the
    // form's doing.
    m_form->cmdOK()->setFocus();
    m_form->cmdOK()->click();

    QCOMPARE(m_boxes->texts(), QStringList{message});
    QCOMPARE(m_boxes->shown.first().icon, MessageIcon::Critical);
    QCOMPARE(m_boxes->shown.first().caption, u"Morvik"_s);
    // An empty box clears a flag left from before, unlike Cancel, which leaves it alone.
    QVERIFY(!m_form->LoginSucceeded);
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QVERIFY(m_form->isLoaded());
    QCOMPARE(m_setupShown, 0);
    QCOMPARE(m_ended, 0);
}

void LoginScreenTest::lookupDecidesTheLogin_data()
{
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");

    // The rows rely on the users that the test server is filled with.
    QTest::newRow("matching pair") << u"test"_s << u"secret"_s << true;
    QTest::newRow("apostrophes") << u"o'brien"_s << u"it's"_s << true;
    QTest::newRow("wrong password") << u"test"_s << u"wrong"_s << false;
    QTest::newRow("unknown user") << u"nobody"_s << u"secret"_s << false;
    // Refused although name and password agree: an identifier of 0 counts as no user found.
    QTest::newRow("identifier 0") << u"zero"_s << u"zero"_s << false;
    // Blanks and capitals are compared as typed; nothing is trimmed or folded before the lookup.
    QTest::newRow("leading blank kept") << u" test"_s << u"secret"_s << false;
    QTest::newRow("trailing blank kept") << u"test"_s << u"secret "_s << false;
    QTest::newRow("blanks only") << u"  "_s << u" "_s << false;
    QTest::newRow("case kept") << u"TEST"_s << u"secret"_s << false;
    // Pasted into the query's text, this would make the condition true for any user. It is refused
    // because it is compared as a plain value; the next row shows the same kind of text accepted
    // where it is the stored password.
    QTest::newRow("quotes are data") << u"' OR ''='"_s << u"' OR ''='"_s << false;
    QTest::newRow("a user's own odd password") << u"x' OR '1'='1"_s << u"x' OR '1'='1"_s << true;
    QTest::newRow("another user's odd password") << u"o'brien"_s << u"x' OR '1'='1"_s << false;
}

void LoginScreenTest::lookupDecidesTheLogin()
{
    QFETCH(QString, userName);
    QFETCH(QString, password);
    QFETCH(bool, accepted);

    enter(userName, password);
    m_form->cmdOK()->click();

    // True after a refusal as well, so this flag does not tell whether the pair was accepted. The
    // message and the end callback do.
    QVERIFY(m_form->LoginSucceeded);
    QCOMPARE(m_setupShown, 0);
    QCOMPARE(m_boxes->texts(), QStringList{accepted ? loggedOn : refused});
    const MessageBoxRequest& box = m_boxes->shown.first();
    QCOMPARE(box.icon, MessageIcon::None);
    QCOMPARE(box.caption, accepted ? u"Morvik"_s : u"Login"_s);
    // Exactly one box, and the wait cursor was already off when it appeared.
    QCOMPARE(m_waitCursorWhileShown, QList<bool>{false});
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(m_ended, accepted ? 1 : 0);
    if (accepted)
        return;

    // Refused: the dialog stays, the user name as typed, the password selected once the
    // queued keys have been processed.
    QVERIFY(m_form->isLoaded());
    // Checking the focus and the selection before this would be too early.
    processQueuedEvents();
    QLineEdit* passwordBox = m_form->txtPassword();
    QCOMPARE(QApplication::focusWidget(), passwordBox);
    QCOMPARE(m_form->txtUserName()->text(), userName);
    QCOMPARE(passwordBox->text(), password);
    QCOMPARE(passwordBox->selectionStart(), 0);
    // Start 0 and the full length: the whole password is selected, so the next key replaces it.
    QCOMPARE(passwordBox->selectionLength(), password.size());
}

void LoginScreenTest::typingAfterARefusalReplacesThePassword()
{
    enter(u"test"_s, u"a wrong one"_s);
    m_form->cmdOK()->click();
    QCOMPARE(m_boxes->texts(), QStringList{refused});
    processQueuedEvents();

    // Sent to whatever has the focus, not to the password box by name, so the test also fails if
    // the focus went elsewhere. Without the selection the letters would be added to the wrong
    // password.
    QTest::keyClicks(QApplication::focusWidget(), u"secret"_s);
    QCOMPARE(m_form->txtPassword()->text(), u"secret"_s);
    QCOMPARE(m_form->txtUserName()->text(), u"test"_s);

    // A second press opens its own connection and succeeds.
    m_form->cmdOK()->click();
    QCOMPARE(m_boxes->texts(), (QStringList{refused, loggedOn}));
    QCOMPARE(m_ended, 1);
}

void LoginScreenTest::enterPressesOK_data()
{
    QTest::addColumn<QString>("box");
    // Qt has two codes: Key_Return for the main keyboard and Key_Enter for the keypad.
    QTest::addColumn<Qt::Key>("key");

    QTest::newRow("Return in txtUserName") << u"txtUserName"_s << Qt::Key_Return;
    QTest::newRow("Enter in txtPassword") << u"txtPassword"_s << Qt::Key_Enter;
}

void LoginScreenTest::enterPressesOK()
{
    QFETCH(QString, box);
    QFETCH(Qt::Key, key);

    enter(u"test"_s, u"secret"_s);
    auto* target = m_form->window()->findChild<QLineEdit*>(box);
    target->setFocus();
    // The key goes to the box and not to the button; the dialog has to pass it on to its default
    // button, OK.
    QTest::keyClick(target, key);

    QCOMPARE(m_boxes->texts(), QStringList{loggedOn});
    QCOMPARE(m_ended, 1);
}

void LoginScreenTest::cancelEndsWithoutDatabaseAccess_data()
{
    QTest::addColumn<QString>("escapeIn"); // empty: the Cancel button is clicked
    QTest::addColumn<bool>("afterRefusal");

    QTest::newRow("Cancel") << QString() << false;
    QTest::newRow("Esc in txtUserName") << u"txtUserName"_s << false;
    QTest::newRow("Esc in txtPassword") << u"txtPassword"_s << false;
    QTest::newRow("Esc on cmdOK") << u"cmdOK"_s << false;
    QTest::newRow("Cancel after a refusal") << QString() << true;
    QTest::newRow("Esc after a refusal") << u"txtPassword"_s << true;
}

void LoginScreenTest::cancelEndsWithoutDatabaseAccess()
{
    QFETCH(QString, escapeIn);
    QFETCH(bool, afterRefusal);

    QStringList messages;
    if (afterRefusal) {
        enter(u"test"_s, u"wrong"_s);
        // The refusal needs the database, so it has to happen before access is cut off below.
        m_form->cmdOK()->click();
        processQueuedEvents();
        messages = QStringList{refused};
    }
    QCOMPARE(m_boxes->texts(), messages);
    forbidDatabaseAccess();
    // Gives the flag a different value in the two kinds of row, so that a Cancel which set it
    // either way would be noticed.
    m_form->LoginSucceeded = !afterRefusal; // either value must stay
    const bool before = m_form->LoginSucceeded;

    if (escapeIn.isEmpty()) {
        m_form->cmdCancel()->click();
    } else {
        auto* control = m_form->window()->findChild<QWidget*>(escapeIn);
        control->setFocus();
        // Sent to the control with the focus, to show that none of them keeps Esc from reaching
        // the dialog.
        QTest::keyClick(control, Qt::Key_Escape);
    }

    QCOMPARE(m_ended, 1);
    QCOMPARE(m_setupShown, 0);
    // No message beyond an earlier refusal: cancelling neither reports anything nor tries to
    // connect.
    QCOMPARE(m_boxes->texts(), messages);
    QCOMPARE(m_form->LoginSucceeded, before);
    // What follows the end is the caller's: the dialog is neither hidden nor unloaded here.
    QVERIFY(m_form->isLoaded());
    QVERIFY(m_form->window()->isVisible());
}

void LoginScreenTest::closeBoxUnloadsTheDialog()
{
    m_form->LoginSucceeded = true;
    // Goes through the window's close event, as the title bar's button does; false would mean that
    // the form refused to close.
    QVERIFY(m_form->window()->close());

    QVERIFY(!m_form->isLoaded());
    // After unloading, the accessors return null instead of pointers to deleted controls. Code
    // that runs after a close has to expect that.
    QVERIFY(!m_form->txtUserName());
    QVERIFY(!m_form->txtPassword());
    QVERIFY(!m_form->cmdOK());
    QVERIFY(!m_form->cmdCancel());
    QVERIFY(m_form->LoginSucceeded);
    QCOMPARE(m_ended, 0); // closing is no Cancel: the screen flow sees no form left
    QCOMPARE(m_setupShown, 0);
    QVERIFY(m_boxes->shown.isEmpty());
    processQueuedEvents();
}

void LoginScreenTest::connectionFailureHandsBackToSetup()
{
    // Written while the form is already loaded, so it can only appear in the password box at the
    // next load, which the end of this test checks.
    morvik::writeInitialPassword(u"from the setting"_s);
    morvik::ConnectionSettings settings = workingSettings();
    // Only the password is wrong, so the server is reached but turns the connection down.
    settings.password = u"wrong-Pa55word"_s;
    morvik::writeSettingsFile(settings);

    // A name other than the default "test", so that the later check can tell a fresh start from
    // kept text.
    enter(u"someone else"_s, u"secret"_s);
    m_form->cmdOK()->click();

    QCOMPARE(m_boxes->texts(), QStringList{u"Connect to fail"_s});
    QCOMPARE(m_waitCursorWhileShown, QList<bool>{true}); // shown while the connection opens
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!m_form->isLoaded());
    QVERIFY(!m_form->txtUserName());
    QCOMPARE(m_setupShown, 1);
    // The form is unloaded before the setup is called, so the two are not on screen together.
    QVERIFY(!m_loadedWhenSetupShown);
    QCOMPARE(m_ended, 0);
    // The flag is set even though no connection was made. It belongs to the form object and not to
    // the loaded window, so it also outlives the unloading.
    QVERIFY(m_form->LoginSucceeded);
    processQueuedEvents();

    // Shown again later, it starts afresh and keeps the flag.
    showLoginForm();
    QCOMPARE(m_form->txtUserName()->text(), u"test"_s);
    QCOMPARE(m_form->txtPassword()->text(), u"from the setting"_s);
    QCOMPARE(QApplication::focusWidget(), m_form->txtUserName());
    QVERIFY(m_form->LoginSucceeded);
}

void LoginScreenTest::lookupFailureIsReportedAndTheDialogStays_data()
{
    // True connects as a role that may log on to the server but not read the user table, so that
    // the lookup fails and not the connection.
    QTest::addColumn<bool>("asRoleWithoutAccess");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("reason");

    // user_id 70000 has no 16-bit form.
    QTest::newRow("identifier out of range")
        << false << u"toolarge"_s << u"toolarge"_s << u"Overflow"_s;
    QTest::newRow("query refused") << true << u"test"_s << u"secret"_s << u"permission denied"_s;
    // The database's words stand as they are, even where they hold the typed password.
    QTest::newRow("query refused, one-letter password")
        << true << u"test"_s << u"e"_s << u"permission denied for table tbl_user"_s;
    QTest::newRow("query refused, password equal to the table name")
        << true << u"test"_s << u"tbl_user"_s << u"permission denied for table tbl_user"_s;
}

void LoginScreenTest::lookupFailureIsReportedAndTheDialogStays()
{
    QFETCH(bool, asRoleWithoutAccess);
    QFETCH(QString, userName);
    QFETCH(QString, password);
    QFETCH(QString, reason);

    if (asRoleWithoutAccess) {
        const morvik::test::TestServer& server = morvik::test::testServer();
        // The connection succeeds with these settings. A failed one would unload the form and show
        // a different message.
        morvik::writeSettingsFile({server.host, server.quotedUser, server.quotedPassword});
    }
    enter(userName, password);
    m_form->cmdOK()->click();

    QCOMPARE(m_boxes->texts(), QStringList{lookupFailed});
    const MessageBoxRequest& box = m_boxes->shown.first();
    QCOMPARE(box.icon, MessageIcon::Critical);
    QCOMPARE(box.caption, u"Morvik"_s);
    // Case is ignored because the rows give only part of the text, and its capitals do not matter
    // here.
    QVERIFY2(box.detail.contains(reason, Qt::CaseInsensitive), qPrintable(box.detail));
    QVERIFY2(!box.detail.contains(u"********"_s), qPrintable(box.detail));
    QCOMPARE(m_waitCursorWhileShown, QList<bool>{false});
    // Unlike a failed connection, a failed lookup keeps the form with both boxes as typed, and
    // neither callback runs.
    QVERIFY(m_form->isLoaded());
    QVERIFY(m_form->window()->isVisible());
    QCOMPARE(m_form->txtUserName()->text(), userName);
    QCOMPARE(m_form->txtPassword()->text(), password);
    QCOMPARE(m_setupShown, 0);
    QCOMPARE(m_ended, 0);

    // Still usable: the next press with good settings and a good pair logs on.
    morvik::writeSettingsFile(workingSettings());
    enter(u"test"_s, u"secret"_s);
    m_form->cmdOK()->click();
    // The recorder keeps adding to its list, so the earlier failure still stands before the
    // success.
    QCOMPARE(m_boxes->texts(), (QStringList{lookupFailed, loggedOn}));
    QCOMPARE(m_ended, 1);
}

QTEST_MAIN(LoginScreenTest)
#include "tst_loginscreen.moc"
