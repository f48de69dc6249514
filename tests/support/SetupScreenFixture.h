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

// The setup screen as an operator meets it, for as long as it lives: private user files, a
// setup log that names 127.0.0.1, recorded message boxes and a loaded DatabaseForm whose
// hand-over to the login dialog is counted.
class SetupScreenFixture {
public:
    SetupScreenFixture()
    {
        m_systemFolder.writeLog("Setup started\r\n    Instance NAME = 127.0.0.1,MSSQLSERVER\r\n");
        form.Show();
    }
    ~SetupScreenFixture()
    {
        form.Unload();
        processQueuedEvents();
    }
    SetupScreenFixture(const SetupScreenFixture&) = delete;
    SetupScreenFixture& operator=(const SetupScreenFixture&) = delete;

    // Types the settings into the three boxes and presses Test.
    void test(const ConnectionSettings& settings)
    {
        if (!form.isLoaded())
            form.Show();
        form.txtservername()->setText(settings.server);
        form.txtusername()->setText(settings.user);
        form.txtpassword()->setText(settings.password);
        form.btntest_Click();
    }

private:
    TemporaryUserFiles m_files;
    TemporarySystemFolder m_systemFolder;

public:
    RecordingMessageBoxes boxes;
    int loginShown = 0;
    DatabaseForm form{[this] {
        ++loginShown;
    }};
};

} // namespace morvik::test
