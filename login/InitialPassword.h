#pragma once

#include <QString>

namespace morvik {

// The text the login dialog's password box starts with. It lives under Login/InitialPassword
// in the application's own settings (ApplicationSettingsFile.h), stored protected like the
// password line of the connection settings file.

// The setting as plain text; empty when it is absent or the settings cannot be read.
QString readInitialPassword();

// Stores `password` protected; an empty one removes the setting. Throws DatabaseError when
// the settings cannot be written.
void writeInitialPassword(const QString& password);

} // namespace morvik
