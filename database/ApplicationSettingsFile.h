#pragma once

#include <QString>
#include <QVariant>

namespace morvik {

// The application's own settings (INI, written by QSettings) at
// userFileLocations().applicationSettingsFile(). Every reader and writer of the file goes
// through here, so that it is used only when it can be trusted.

// The value stored under `key`; an invalid QVariant when it is absent or when the file is not
// to be used: missing or unreadable, a symbolic link or anything but a regular file, a file
// of another user or one that group or others may write, or a folder that is not private
// (see openPrivateFolder). The checks are made on the opened file, and QSettings reads that
// very file. Never throws.
QVariant readApplicationSetting(const QString& key);

// Stores `value` under `key`; an invalid QVariant removes the key. The folder is made private
// as for the settings file and the file gets mode 0600; a file that is not to be used (see
// above) is replaced by a new one instead of having its values kept. Temporary files of
// interrupted saves are removed first. Throws DatabaseError naming the file and the reason
// when it cannot be written, the folder cannot be used, or a symbolic link or something other
// than a regular file is in the file's place.
void writeApplicationSetting(const QString& key, const QVariant& value);

// Removes the temporary files that interrupted saves left next to the file, while no other
// process writes it through QSettings. Never throws.
void removeInterruptedApplicationSettingsSaves();

} // namespace morvik
