#pragma once

#include "Form.h"

#include <QPointer>

#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;

namespace morvik {

class DatabaseWindow;
class clsDatabase;

// frmDatabase, the first screen: the operator enters the database server's name, a user
// name and a password; Test stores them in the connection settings file and opens a
// connection with them. A successful Test unloads the screen and hands over to the login.
class DatabaseForm : public Form {
public:
    // `showLogin` runs after a successful Test, once the screen is unloaded.
    explicit DatabaseForm(std::function<void()> showLogin);
    ~DatabaseForm() override;

    // The first step of a Test; it leaves the old settings file alone.
    void checkfile();
    // Saves the three entered values as the settings file, in up to three attempts. False,
    // after a message naming the file and the reason, when none succeeded; the file is then
    // as it was.
    bool data();
    // One test of the entered settings.
    void btntest_Click();

    // The controls; nullptr while the form is unloaded.
    QLineEdit* txtservername() const;
    QLineEdit* txtusername() const;
    QLineEdit* txtpassword() const;
    QPushButton* btntest() const;

    // The screen's own database instance: nullptr until the first Test, then kept, with
    // whatever connection it holds, across unloading and loading the screen.
    clsDatabase* objDatabase() const { return m_objDatabase.get(); }

protected:
    std::unique_ptr<QWidget> createWindow() override;
    // Proposes the server named in the setup log and gets a database worker ready.
    void Form_Load() override;
    void controlsDestroyed() override;

private:
    std::function<void()> m_showLogin;
    std::unique_ptr<clsDatabase> m_objDatabase;
    QPointer<DatabaseWindow> m_controls;
};

} // namespace morvik
