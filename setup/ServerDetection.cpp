#include "ServerDetection.h"

#include "DatabaseError.h"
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

QString withoutSpaces(const QString& line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && line.at(begin) == u' ')
        ++begin;
    while (end > begin && line.at(end - 1) == u' ')
        --end;
    return line.sliced(begin, end - begin);
}

bool markerInText(const QString& trimmedLine)
{
    return trimmedLine.mid(markerStart, markerLength).toUpper() == u"NAME"_s;
}

qsizetype leadingSpaces(QByteArrayView line)
{
    qsizetype count = 0;
    while (count < line.size() && line.at(count) == ' ')
        ++count;
    return count;
}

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

// Decoding every line of a large log would cost far more than reading it, so the test runs
// on the bytes where it can. While the line, past its leading spaces, is ASCII up to the
// marker's end, every byte is one character in the locale's encoding and byte positions are
// character positions; trailing spaces cannot reach into a window that holds "NAME". Any
// other line is decoded and tested as text.
bool namesTheServer(QByteArrayView line)
{
    const QByteArrayView trimmed = line.sliced(leadingSpaces(line));
    if (trimmed.size() >= markerEnd && headIsAscii(trimmed.data()))
        return isMarker(trimmed.data() + markerStart);
    // Fewer ASCII characters than the marker's end: too short to hold it.
    if (trimmed.size() < markerEnd && isAscii(trimmed))
        return false;
    return markerInText(withoutSpaces(QString::fromLocal8Bit(line)));
}

std::optional<QString> serverNameIn(const QString& trimmedLine)
{
    const qsizetype comma = trimmedLine.indexOf(u',', nameStart);
    if (comma < 0)
        return std::nullopt;
    return trimmedLine.sliced(nameStart, comma - nameStart);
}

// The name in the chosen line, decoding no more of it than the name: a line may be as long as
// the whole log. Space and comma are single bytes that no other character of the locale's
// encoding contains, so they can be found in the bytes; while the line, past its leading
// spaces, is ASCII up to the name, byte positions are character positions.
std::optional<QString> serverNameInLine(QByteArrayView line)
{
    const QByteArrayView trimmed = line.sliced(leadingSpaces(line));
    if (trimmed.size() < nameStart || !isAscii(trimmed.first(nameStart)))
        return serverNameIn(withoutSpaces(QString::fromLocal8Bit(line)));
    const qsizetype comma = trimmed.indexOf(',', nameStart);
    if (comma < 0)
        return std::nullopt;
    // Mid-line, a U+FEFF is a character of the name, not a byte order mark.
    return localText(trimmed.sliced(nameStart, comma - nameStart));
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
    // Without a match the reader is left on the last line; without any line, on nothing.
    reader.findLine(namesTheServer);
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
            throw DatabaseError(log.errorString());
        serverName = serverNameFromLog(log);
    } catch (const DatabaseError& error) {
        // A log that cannot be read proposes nothing, like a missing one.
        reportMissingLog(u"Cannot read %1: %2"_s.arg(path, error.message()));
        return;
    }
    if (serverName)
        txtservername.setText(*serverName);
}

} // namespace morvik
