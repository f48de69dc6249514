#pragma once

#include "Form.h"

#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;

namespace morvik {

class LoginWindow;

// frmLogin: asks for a user name and a password and looks the pair up in tbl_user. A match
// ends the application; when no connection can be opened the dialog unloads itself and hands
// back to the setup screen.
class LoginForm : public Form {
public:
    LoginForm(std::function<void()> showSetup, std::function<void()> endApplication);
    ~LoginForm() override;

    // Set by check: true when both boxes hold text. Unloading keeps it.
    bool LoginSucceeded = false;

    // Reports the first empty box and sets LoginSucceeded.
    void check();
    // One login attempt, through a clsDatabase instance of its own.
    void cmdOK_Click();
    // Ends the application at once; Esc comes here too.
    void cmdCancel_Click();

    // The controls; nullptr while the form is unloaded.
    QLineEdit* txtUserName() const;
    QLineEdit* txtPassword() const;
    QPushButton* cmdOK() const;
    QPushButton* cmdCancel() const;

protected:
    std::unique_ptr<QWidget> createWindow() override;
    // Gets a database worker ready for the first OK.
    void Form_Load() override;
    void controlsDestroyed() override;

private:
    void refuseLogin();

    std::function<void()> m_showSetup;
    std::function<void()> m_endApplication;
    LoginWindow* m_window = nullptr; // owned by the Form base while loaded
};

} // namespace morvik
