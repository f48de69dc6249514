#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;
class QLineEdit;

namespace morvik {

// The setup log's folder: systemFolder() ended by a separator, unless it is empty. Nothing
// when the folder is longer than the 144 ANSI characters the Windows directory buffer
// holds; detection then goes on as if there were no log.
std::optional<QString> getwindir();

// The server name in a SQL Server setup log. Each line is decoded on its own as the system's
// local 8-bit text by localText (UTF-8 with Qt 6 on Linux, whatever the locale; a U+FEFF is a
// character wherever it stands), and positions count the UTF-16 units of that text. The
// chosen line is the first whose text, trimmed of spaces (tabs stay), holds "NAME" in any case
// at positions 10 to 13, counted from 1; when none does, the last line. The name is the
// trimmed chosen line from position 17 up to the first "," at or after it; nothing without
// such a ",", or when the name would be longer than 65,536 units (no server's is). Memory
// stays well under a megabyte whatever the log holds. Only the first logScanLimit bytes are
// looked at: the log is taken to end there, so time too stays bounded whatever its size.
std::optional<QString> serverNameFromLog(const QByteArray& content);
// 64 MiB: a setup log names its server within its first few kilobytes and no real one comes
// near this size; scanning it takes a few tens of milliseconds.
inline constexpr qint64 logScanLimit = qint64{64} << 20;
// The same, read from an open device; reading stops at the first matching line. Throws
// FileError with the device's reason when it cannot be read.
std::optional<QString> serverNameFromLog(QIODevice& log);

// Puts the server name from "sqlstp.log" in getwindir() into the box. Without a readable
// log it shows "SqlServer 2000 Not Installed Properly ....." and leaves the box as it is; a
// log that names no server leaves the box as it is, without a message.
void findserver(QLineEdit& txtservername);

} // namespace morvik
