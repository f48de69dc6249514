#pragma once

#include "ConnectionSettings.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

namespace morvik {

// The connection settings file: three lines (server name, user name, protected password),
// each ended by CR LF, in the system's locale encoding.

// Reads the file at userFileLocations().settingsFile(). Delivers all three values or none:
// nothing for a missing or unreadable file, one that is not a regular file, or one of fewer
// than three lines. Reads no further than the third line. Never throws.
std::optional<ConnectionSettings> readSettingsFile();

// Replaces the file with exactly the three lines for `settings`, or leaves it as it was and
// throws DatabaseError naming the file and the reason. The folder is created with mode
// 0700 when missing, the file gets mode 0600.
void writeSettingsFile(const ConnectionSettings& settings);

// The line rules on their own: a line ends at CR or CR LF; LF alone stays in the value; the
// last line may end at the end of the data. Nothing unless at least three lines are there.
// The third value is the password line as stored, not yet recovered.
std::optional<ConnectionSettings> parseSettingsLines(const QByteArray& content);
// The same rules, read from an open device no further than the end of the third line.
std::optional<ConnectionSettings> readSettingsLines(QIODevice& device);

} // namespace morvik
