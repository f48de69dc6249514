#pragma once

#include <QString>
#include <QVariant>

namespace morvik {

// 1 MiB: neither file comes near it; a longer one is not read, so that no file can make a read
// take long or hold much memory.
inline constexpr qsizetype applicationSettingsLimit = qsizetype{1} << 20;

// The application's own settings (INI, written by QSettings) at
// userFileLocations().applicationSettingsFile(), and the system-wide settings that the
// administrator writes. Every reader and writer of either file goes through here, so that it
// is used only when it can be trusted.

// The value stored under `key`; an invalid QVariant when it is absent or when the file is not
// to be used: missing or unreadable, a symbolic link or anything but a regular file, a file
// of another user or one that group or others may write, or a folder that is not private
// (see openPrivateFolder), or longer than applicationSettingsLimit. The checks are made on
// the opened file, and that very file is read, afresh at every call, by QSettings' rules
// (parseIniSettings). Never throws.
QVariant readApplicationSetting(const QString& key);

// Every key of the file with its value ("Group/Key"), read in one opening; empty when the file
// is absent or not to be used, as above. Never throws.
QVariantMap readApplicationSettings();

// Every key of the system-wide settings: Morvik/Morvik.ini in the first folder of
// $XDG_CONFIG_DIRS (/etc/xdg when unset), where QSettings' system scope reads. Empty when it is
// absent or not to be trusted: anything but a regular file (a pipe or a device is never read),
// a file that neither the administrator (root) nor this user owns, or one that group or others
// may write, or one longer than applicationSettingsLimit. A symbolic link is followed, as
// administrators link configuration files; the checks are made on the opened file, which is
// read as the application's own. Never throws.
QVariantMap readSystemSettings();

// The system-wide settings file's path: Morvik/Morvik.ini in the first folder of
// $XDG_CONFIG_DIRS, /etc/xdg when that is unset or empty. Never fails.
QString systemSettingsFile();

// Stores `value` under `key`; an invalid QVariant removes the key. The folder is made private
// as for the settings file and the file gets mode 0600; a file that is not to be used (see
// above) is replaced by a new one instead of having its values kept. Temporary files of
// interrupted saves are removed first. Throws FileError naming the file and the reason
// when it cannot be written, the folder cannot be used, or a symbolic link or something other
// than a regular file is in the file's place.
void writeApplicationSetting(const QString& key, const QVariant& value);

// Removes the temporary files that interrupted saves left next to the file, while no other
// process writes it through QSettings. Never throws.
void removeInterruptedApplicationSettingsSaves();

} // namespace morvik
