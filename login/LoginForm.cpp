#include "LoginForm.h"

#include "DatabaseWorker.h"
#include "Errors.h"
#include "InitialPassword.h"
#include "LoginWindow.h"
#include "MessageBoxes.h"
#include "WaitCursor.h"
#include "clsDatabase.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

// The entered texts go in as bound values, never as part of the SQL text.
const QString userLookup = u"SELECT * FROM tbl_user WHERE user_name = ? AND user_password = ?"_s;

void showMessage(const QString& text, MessageIcon icon,
                 const QString& caption = QString::fromUtf16(applicationTitle),
                 const QString& detail = {})
{
    messageBoxes().show(MessageBoxRequest{text, icon, caption, detail});
}

void postKey(QObject* receiver, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // The event queue takes ownership of posted events.
    QCoreApplication::postEvent(receiver, new QKeyEvent(QEvent::KeyPress, key, modifiers));
    QCoreApplication::postEvent(receiver, new QKeyEvent(QEvent::KeyRelease, key, modifiers));
}

} // namespace

LoginForm::LoginForm(std::function<void()> showSetup, std::function<void()> endApplication)
    : m_showSetup(std::move(showSetup))
    , m_endApplication(std::move(endApplication))
{
}

LoginForm::~LoginForm() = default;

std::unique_ptr<QWidget> LoginForm::createWindow()
{
    auto window =
        std::make_unique<LoginWindow>(readInitialPassword(), [this] { cmdCancel_Click(); });
    QObject::connect(window->cmdOK(), &QPushButton::clicked, window.get(),
                     [this] { cmdOK_Click(); });
    QObject::connect(window->cmdCancel(), &QPushButton::clicked, window.get(),
                     [this] { cmdCancel_Click(); });
    m_window = window.get();
    return window;
}

void LoginForm::Form_Load()
{
    startWorkerAhead();
}

void LoginForm::controlsDestroyed()
{
    m_window = nullptr;
}

QLineEdit* LoginForm::txtUserName() const
{
    return m_window ? m_window->txtUserName() : nullptr;
}

QLineEdit* LoginForm::txtPassword() const
{
    return m_window ? m_window->txtPassword() : nullptr;
}

QPushButton* LoginForm::cmdOK() const
{
    return m_window ? m_window->cmdOK() : nullptr;
}

QPushButton* LoginForm::cmdCancel() const
{
    return m_window ? m_window->cmdCancel() : nullptr;
}

void LoginForm::check()
{
    LoginSucceeded = false;
    if (!isLoaded()) // no boxes to validate
        return;
    if (txtUserName()->text().isEmpty()) {
        showMessage(u"Enter the user name"_s, MessageIcon::Critical);
        if (isLoaded())
            txtUserName()->setFocus();
        return;
    }
    if (txtPassword()->text().isEmpty()) {
        showMessage(u"enter the password"_s, MessageIcon::Critical);
        if (isLoaded())
            txtPassword()->setFocus();
        return;
    }
    LoginSucceeded = true;
}

void LoginForm::cmdOK_Click()
{
    check();
    if (!LoginSucceeded)
        return;

    clsDatabase db; // this press's own; released when the handler returns
    bool opened = false;
    try {
        const WaitCursor busy;
        opened = db.conopen();
    } catch (const CancelledError&) {
        return; // the operator gave up: the dialog stays as it was
    }
    if (!opened) {
        // conopen has told the user already.
        Unload();
        m_showSetup();
        return;
    }

    // Exactly as typed: no trimming, no change of case.
    const QString userName = txtUserName()->text();
    const QString password = txtPassword()->text();
    Integer userId = 0;
    try {
        const WaitCursor busy;
        userId = db.getID(userLookup, 0, {userName, password});
    } catch (const CancelledError&) {
        return; // the operator gave up: nothing further
    } catch (const Failure& error) {
        // The dialog stays usable; the database's words go along as clsDatabase gives them,
        // without the connection string's password.
        showMessage(u"The user could not be looked up."_s, MessageIcon::Critical,
                    QString::fromUtf16(applicationTitle), error.message());
        return;
    }

    if (userId != 0) {
        showMessage(u"logon sucess full"_s, MessageIcon::None);
        m_endApplication();
        return;
    }
    refuseLogin();
}

void LoginForm::refuseLogin()
{
    showMessage(u"Invalid Password, try again!"_s, MessageIcon::None, u"Login"_s);
    if (!isLoaded())
        return;
    // Home, then Shift+End, queued: the whole password is selected once they are processed,
    // so what the user types next replaces it.
    QLineEdit* box = txtPassword();
    box->setFocus();
    postKey(box, Qt::Key_Home, Qt::NoModifier);
    postKey(box, Qt::Key_End, Qt::ShiftModifier);
}

void LoginForm::cmdCancel_Click()
{
    m_endApplication();
}

} // namespace morvik
