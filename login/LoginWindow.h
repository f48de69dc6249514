#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace morvik {

// The login dialog's window with its controls in their initial state: a fixed-size dialog
// without taskbar entry, centred on the primary screen. Enter presses cmdOK; Esc runs the
// cancel handler, like cmdCancel. The controls are children of the window and go with it.
class LoginWindow final : public QDialog {
public:
    LoginWindow(const QString& initialPassword, std::function<void()> onCancel);

    QLineEdit* txtUserName() const { return m_txtUserName; }
    QLineEdit* txtPassword() const { return m_txtPassword; }
    QPushButton* cmdOK() const { return m_cmdOK; }
    QPushButton* cmdCancel() const { return m_cmdCancel; }

    // Esc ends up here. The window stays as it is; the cancel handler decides what follows.
    void reject() override;

private:
    QLineEdit* m_txtUserName = nullptr;
    QLineEdit* m_txtPassword = nullptr;
    QPushButton* m_cmdOK = nullptr;
    QPushButton* m_cmdCancel = nullptr;
    std::function<void()> m_onCancel;
};

} // namespace morvik
