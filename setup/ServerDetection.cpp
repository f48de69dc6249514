#include "ServerDetection.h"

#include "Errors.h"
#include "LocaleText.h"
#include "LogLineReader.h"
#include "MessageBoxes.h"
#include "SystemFolder.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

#include <cstring>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

// The Windows directory buffer holds 145 ANSI characters with the terminating NUL.
constexpr qsizetype longestFolder = 144;
// Positions in the trimmed line, counted from 0.
constexpr qsizetype markerStart = 9;
constexpr qsizetype markerLength = 4;
constexpr qsizetype markerEnd = markerStart + markerLength;
constexpr qsizetype nameStart = 16;

// A server name longer than this is no server's: the line is taken to name none.
constexpr qsizetype longestName = 64 * 1024;
// Enough bytes of a head for its first markerEnd characters: a character takes at most three
// bytes (one outside the BMP takes four for its two UTF-16 units), and the decoding of those
// characters does not depend on the bytes after them.
constexpr qsizetype markerHeadBytes = 64;
static_assert(markerHeadBytes >= 3 * markerEnd + 3);
// A name of longestName characters and the head before it fit in a line's head; a comma past
// it could only end a longer name.
static_assert(LogLineReader::defaultHeadLimit >= 3 * (nameStart + longestName) + 1);

bool isAscii(QByteArrayView bytes)
{
    unsigned char highBits = 0;
    for (const char byte : bytes)
        highBits |= static_cast<unsigned char>(byte);
    return highBits < 0x80;
}

// memcpy is the defined way to read unaligned bytes as a word; it compiles to one load.
template <typename Word> Word wordAt(const char* bytes)
{
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The bytes up to the marker's end, as two overlapping 8-byte words.
bool headIsAscii(const char* head)
{
    static_assert(markerEnd > 8 && markerEnd <= 16);
    constexpr quint64 highBits = 0x8080808080808080ULL;
    return ((wordAt<quint64>(head) | wordAt<quint64>(head + markerEnd - 8)) & highBits) == 0;
}

// Compares four ASCII bytes with "NAME" as upper-casing them would: setting bit 5 maps only
// 'N' and 'n' to 'n', and so on for each letter.
bool isMarker(const char* fourAsciiBytes)
{
    return (wordAt<quint32>(fourAsciiBytes) | 0x20202020U) == wordAt<quint32>("name");
}

// `head` is a line past its leading spaces (LogLineReader). Trailing spaces need no trimming:
// a space in the window is no letter of "NAME" either way.
//
// Decoding every line of a large log would cost far more than reading it, so the test runs
// on the bytes where it can: while the head is ASCII up to the marker's end, every byte is
// one character and byte positions are character positions, whatever the decoding does with
// the bytes after. Any other head is decoded by the log's one rule, localText, as far as the
// marker's characters reach.
bool namesTheServer(QByteArrayView head)
{
    if (head.size() >= markerEnd && headIsAscii(head.data()))
        return isMarker(head.data() + markerStart);
    // Fewer ASCII characters than the marker's end: too short to hold it.
    if (head.size() < markerEnd && isAscii(head))
        return false;
    const QString text = localText(head.first(std::min(head.size(), markerHeadBytes)));
    return text.mid(markerStart, markerLength).toUpper() == u"NAME"_s;
}

// Every line that namesTheServer passes holds the marker's bytes in some case, so the reader
// need not offer it any other. The four characters upper-case to "NAME" only when they are
// those ASCII letters: the full upper case of every other character holds a character outside
// N, A, M and E (checked for every code point; U+0149 becomes U+02BC N), and none becomes
// nothing. localText gives an ASCII character only for that same byte, and turns every byte
// between two characters into at least one character of its own, so adjacent ASCII
// characters come from adjacent bytes.
constexpr QByteArrayView markerWord = "name";

// The name in the chosen line's head, from position 17 up to the first "," at or after it,
// decoded by the log's one rule. The comma is one byte that no other character holds, so the
// decoding before it does not depend on where the head was cut.
std::optional<QString> serverNameInLine(QByteArrayView head)
{
    const QString text = localText(head);
    const qsizetype comma = text.indexOf(u',', nameStart);
    if (comma < 0 || comma - nameStart > longestName)
        return std::nullopt;
    return text.sliced(nameStart, comma - nameStart);
}

void reportMissingLog(const QString& reason = {})
{
    MessageBoxRequest box;
    box.text = u"SqlServer 2000 Not Installed Properly ....."_s;
    box.detail = reason;
    messageBoxes().show(box);
}

} // namespace

std::optional<QString> getwindir()
{
    QString folder = systemFolder().windowsDirectory();
    if (folder.toLocal8Bit().size() > longestFolder)
        return std::nullopt;
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder.append(u'/');
    return folder;
}

std::optional<QString> serverNameFromLog(QIODevice& log)
{
    LogLineReader reader(log);
    reader.setReadLimit(logScanLimit);
    // Without a match the reader is left on the last line; without any line, on nothing.
    reader.findLine(namesTheServer, markerWord);
    return serverNameInLine(reader.line());
}

std::optional<QString> serverNameFromLog(const QByteArray& content)
{
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    return serverNameFromLog(buffer);
}

void findserver(QLineEdit& txtservername)
{
    const std::optional<QString> folder = getwindir();
    if (!folder) {
        reportMissingLog();
        return;
    }
    // The folder already ends in a separator; the doubled one is harmless.
    const QString path = *folder + u"/sqlstp.log"_s;
    // Only a regular file can be a log: reading a pipe or a device could block or never end.
    if (!QFileInfo(path).isFile()) {
        reportMissingLog();
        return;
    }

    QFile log(path);
    std::optional<QString> serverName;
    try {
        // The reader reads whole chunks; QFile's own buffer would only add a copy.
        if (!log.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw FileError(log.errorString(), path);
        serverName = serverNameFromLog(log);
    } catch (const FileError& error) {
        // A log that cannot be read proposes nothing, like a missing one.
        reportMissingLog(u"Cannot read %1: %2"_s.arg(path, error.message()));
        return;
    }
    if (serverName)
        txtservername.setText(*serverName);
}

} // namespace morvik
