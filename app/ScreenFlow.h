#pragma once

#include "DatabaseForm.h"
#include "LoginForm.h"

#include <functional>

namespace morvik {

// The application's two screens as application-wide form instances, and the hand-over
// between them. Ending the application goes through `endApplication`, which is called when
// the login succeeds, on Cancel, and when the last window has been closed.
class ScreenFlow {
public:
    explicit ScreenFlow(std::function<void()> endApplication);
    ~ScreenFlow();
    ScreenFlow(const ScreenFlow&) = delete;
    ScreenFlow& operator=(const ScreenFlow&) = delete;

    DatabaseForm& frmDatabase() { return m_frmDatabase; }
    LoginForm& frmLogin() { return m_frmLogin; }

    // Loads and shows the first screen.
    void start();
    // Closes every window now; the application then ends.
    void unloadAll();

private:
    DatabaseForm m_frmDatabase;
    LoginForm m_frmLogin;
};

} // namespace morvik
