#include "DatabaseForm.h"

#include "ConnectionSettings.h"
#include "DatabaseWindow.h"
#include "DatabaseWorker.h"
#include "Errors.h"
#include "MessageBoxes.h"
#include "ServerDetection.h"
#include "SettingsFile.h"
#include "WaitCursor.h"
#include "clsDatabase.h"

#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

// A failure that persists is reported after this many attempts instead of retried forever.
constexpr int saveAttempts = 3;

void showMessage(const QString& text)
{
    MessageBoxRequest box;
    box.text = text;
    messageBoxes().show(box);
}

} // namespace

DatabaseForm::DatabaseForm(std::function<void()> showLogin)
    : m_showLogin(std::move(showLogin))
{
}

DatabaseForm::~DatabaseForm() = default;

std::unique_ptr<QWidget> DatabaseForm::createWindow()
{
    auto window = std::make_unique<DatabaseWindow>();
    QObject::connect(window->btntest(), &QPushButton::clicked, window->btntest(),
                     [this] { btntest_Click(); });
    m_controls = window.get();
    return window;
}

void DatabaseForm::Form_Load()
{
    // The Test's connection then needs no thread started first.
    startWorkerAhead();
    findserver(*txtservername());
}

void DatabaseForm::controlsDestroyed()
{
    m_controls = nullptr;
}

QLineEdit* DatabaseForm::txtservername() const
{
    return m_controls ? m_controls->txtservername() : nullptr;
}

QLineEdit* DatabaseForm::txtusername() const
{
    return m_controls ? m_controls->txtusername() : nullptr;
}

QLineEdit* DatabaseForm::txtpassword() const
{
    return m_controls ? m_controls->txtpassword() : nullptr;
}

QPushButton* DatabaseForm::btntest() const
{
    return m_controls ? m_controls->btntest() : nullptr;
}

void DatabaseForm::checkfile()
{
    // Nothing is deleted here: data() replaces the file in one step, so the old settings
    // stay in place whenever the new ones cannot be written.
}

bool DatabaseForm::data()
{
    if (!m_controls)
        return false; // no screen, no values to save
    const ConnectionSettings settings{txtservername()->text(), txtusername()->text(),
                                      txtpassword()->text()};
    QString reason;
    for (int attempt = 0; attempt < saveAttempts; ++attempt) {
        try {
            writeSettingsFile(settings);
            return true;
        } catch (const CancelledError& error) {
            reason = error.message(); // a wait for the keyring, given up: not tried again
            break;
        } catch (const Failure& error) {
            reason = error.message(); // names the file and the cause, never the password
        }
    }
    MessageBoxRequest box;
    box.text = u"The connection settings could not be saved."_s;
    box.icon = MessageIcon::Critical;
    box.detail = reason;
    messageBoxes().show(box);
    return false;
}

void DatabaseForm::btntest_Click()
{
    checkfile();
    // Settings that could not be saved are not tested: the file holds older ones.
    if (!data())
        return;
    if (!m_objDatabase)
        m_objDatabase = std::make_unique<clsDatabase>();
    // A connection from an earlier Test is still open after a hand-back from the login; it
    // goes, so the values now entered are the ones tested.
    m_objDatabase->conclose();

    bool opened = false;
    try {
        const WaitCursor waiting;
        opened = m_objDatabase->conopen();
    } catch (const CancelledError&) {
        return; // the operator gave up: no message, the values stay as typed
    }
    if (opened) {
        showMessage(u"Connect to successfuly"_s);
        Unload();
        if (m_showLogin)
            m_showLogin();
        return;
    }
    showMessage(u"Connection fail"_s);
}

} // namespace morvik
