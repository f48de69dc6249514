#pragma once

#include "TopLevelWindow.h"

class QLineEdit;
class QPushButton;

namespace morvik {

// The setup screen's window with its controls in their initial state: an ordinary
// resizable top-level window at the default position, announced as a window. It is no dialog, so
// Enter in a box presses nothing and Esc does nothing. The controls are children of the window and
// go with it.
class DatabaseWindow final : public TopLevelWindow {
public:
    DatabaseWindow();

    QLineEdit* txtservername() const { return m_txtservername; }
    QLineEdit* txtusername() const { return m_txtusername; }
    QLineEdit* txtpassword() const { return m_txtpassword; }
    QPushButton* btntest() const { return m_btntest; }

private:
    QLineEdit* m_txtservername = nullptr;
    QLineEdit* m_txtusername = nullptr;
    QLineEdit* m_txtpassword = nullptr;
    QPushButton* m_btntest = nullptr;
};

} // namespace morvik
