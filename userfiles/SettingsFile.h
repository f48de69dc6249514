#pragma once

#include "ConnectionSettings.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

namespace morvik {

// The connection settings file: three lines (server name, user name, protected password),
// each ended by CR LF, in UTF-8.

// Reads the file at userFileLocations().settingsFile(). Delivers all three values or none:
// nothing for a missing or unreadable file, a symbolic link or anything but a regular file in
// its place, a file of another user or one that group or others may write, a folder that is
// not private (see openPrivateFolder), or a file of fewer than three lines. Reads no further
// than the third line. Throws FileError ("The settings file is not valid UTF-8 (line
// N).") when one of the three lines is not valid UTF-8, rather than deliver a value that
// differs from what was written.
std::optional<ConnectionSettings> readSettingsFile();

// Replaces the file with exactly the three lines for `settings`, or leaves it as it was and
// throws DatabaseError naming the file and the reason. The folder is created with mode
// 0700 when missing and narrowed to 0700 when wider; a folder that is a symbolic link or of
// another owner is not used, nor is a link in the file's place followed or replaced. The file
// is always a new one of the user's own with mode 0600. Temporary files of interrupted saves
// are removed first. A wait for the desktop keyring that the operator cancels throws
// CancelledError, with the file as it was.
void writeSettingsFile(const ConnectionSettings& settings);

// Removes the temporary files that interrupted saves left next to the file (see
// removeStaleTemporaries). Never throws.
void removeInterruptedSettingsSaves();

// The line rules on their own: a line ends at CR or CR LF; LF alone stays in the value; the
// last line may end at the end of the data. Nothing unless at least three lines are there.
// The third value is the password line as stored, not yet recovered. Throws FileError
// when one of the three lines is not valid UTF-8, as readSettingsFile() does.
std::optional<ConnectionSettings> parseSettingsLines(const QByteArray& content);
// The most bytes the first three lines may take, line ends included: no server name, user name
// and sealed password come near it, and a file whose lines are longer is not read on.
inline constexpr qsizetype settingsHeadLimit = qsizetype{1} << 20; // 1 MiB

// The same rules, read from an open device no further than the end of the third line, and no
// further than settingsHeadLimit bytes: nothing when the three lines are not complete by then,
// as for a file that cannot be read.
std::optional<ConnectionSettings> readSettingsLines(QIODevice& device);

} // namespace morvik
