#pragma once

#include "ConnectionSettings.h"
#include "DatabaseForm.h"
#include "EventQueue.h"
#include "RecordingMessageBoxes.h"
#include "TemporarySystemFolder.h"
#include "TemporaryUserFiles.h"

#include <QLineEdit>

#include <memory>

namespace morvik::test {

// The setup log of every screen test: it names 127.0.0.1.
inline constexpr char setupLogNaming127001[] =
    "Setup started\r\n    Instance NAME = 127.0.0.1,MSSQLSERVER\r\n";

// What the screens need around them, for as long as it lives: private user files, a setup
// log that names 127.0.0.1 and recorded message boxes.
class ScreenSurroundings {
public:
    ScreenSurroundings() { m_systemFolder.writeLog(setupLogNaming127001); }
    ScreenSurroundings(const ScreenSurroundings&) = delete;
    ScreenSurroundings& operator=(const ScreenSurroundings&) = delete;

    const TemporaryUserFiles& files() const { return m_files; }
    const TemporarySystemFolder& systemFolder() const { return m_systemFolder; }

private:
    TemporaryUserFiles m_files;
    TemporarySystemFolder m_systemFolder;

public:
    RecordingMessageBoxes boxes;
};

// Types the settings into the setup screen's three boxes, as an operator would.
inline void enterOnSetupScreen(DatabaseForm& form, const ConnectionSettings& settings)
{
    form.txtservername()->setText(settings.server);
    form.txtusername()->setText(settings.user);
    form.txtpassword()->setText(settings.password);
}

// Types the settings into the setup screen's three boxes and presses Test, loading the
// screen first when it is not.
inline void testOnSetupScreen(DatabaseForm& form, const ConnectionSettings& settings)
{
    if (!form.isLoaded())
        form.Show();
    enterOnSetupScreen(form, settings);
    form.btntest_Click();
}

// The setup screen as an operator meets it: loaded among its surroundings, with its
// hand-over to the login dialog counted.
class SetupScreenFixture : public ScreenSurroundings {
public:
    SetupScreenFixture() { form.Show(); }
    ~SetupScreenFixture()
    {
        form.Unload();
        processQueuedEvents();
    }
    SetupScreenFixture(const SetupScreenFixture&) = delete;
    SetupScreenFixture& operator=(const SetupScreenFixture&) = delete;

    void test(const ConnectionSettings& settings) { testOnSetupScreen(form, settings); }

    int loginShown = 0;
    DatabaseForm form{[this] {
        ++loginShown;
    }};
};

} // namespace morvik::test
