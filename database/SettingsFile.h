#pragma once

#include "ConnectionSettings.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace morvik {

// The connection settings file: three lines (server name, user name, protected password),
// each ended by CR LF, in the system's locale encoding.

// Reads the file at userFileLocations().settingsFile(). Delivers all three values or none:
// nothing for a missing or unreadable file or one of fewer than three lines. Never throws.
std::optional<ConnectionSettings> readSettingsFile();

// Replaces the file with exactly the three lines for `settings`, or leaves it as it was and
// throws DatabaseError naming the file and the reason. The folder is created with mode
// 0700 when missing, the file gets mode 0600.
void writeSettingsFile(const ConnectionSettings& settings);

// The line rules on their own: a line ends at CR or CR LF; LF alone stays in the value; the
// last line may end at the end of the data. Nothing unless at least three lines are there.
// The third value is the password line as stored, not yet recovered.
std::optional<ConnectionSettings> parseSettingsLines(const QByteArray& content);

} // namespace morvik
