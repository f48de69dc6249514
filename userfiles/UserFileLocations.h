#pragma once

#include <QString>

namespace morvik {

// Where the per-user files live. Writer and reader of each file ask this one seam, so a
// test can move them all into a temporary folder. By default the configuration folder is
// $XDG_CONFIG_HOME and the data folder $XDG_DATA_HOME; a variable that is unset, empty or
// not an absolute path counts as ~/.config and ~/.local/share respectively.
class UserFileLocations {
public:
    virtual ~UserFileLocations() = default;
    // The connection settings file: Morvik/Label.txt in the per-user configuration folder.
    virtual QString settingsFile() const = 0;
    // The key that protects the password line: in Morvik/ in the per-user data folder.
    virtual QString keyFile() const = 0;
    // The application's own settings (INI): Morvik/Morvik.ini in the configuration folder.
    virtual QString applicationSettingsFile() const = 0;
};

const UserFileLocations& userFileLocations();
// Installs the locations in use; nullptr restores the default. The caller keeps ownership.
void installUserFileLocations(const UserFileLocations* locations);

} // namespace morvik
