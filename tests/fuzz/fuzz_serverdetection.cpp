// Any bytes as the setup log: the server name that serverNameFromLog() finds, from the bytes
// and from a device, against a plain reading of the rule in its header; and the lines that a
// LogLineReader gives with small and odd chunk sizes against a plain split of the bytes.

#include "FuzzCheck.h"
#include "LogLineReader.h"
#include "ReferenceReading.h"
#include "ServerDetection.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <optional>

using namespace Qt::StringLiterals;
using morvik::LogLineReader;
using morvik::fuzz::require;
using morvik::fuzz::requireEqual;

namespace {

// Positions counted from 0 in the line trimmed of spaces.
constexpr qsizetype markerStart = 9;
constexpr qsizetype nameStart = 16;

QString trimmedOfSpaces(QByteArrayView line)
{
    QString text = QString::fromLocal8Bit(line);
    while (text.startsWith(u' '))
        text.remove(0, 1);
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

// "NAME" in any case at positions 10 to 13 counted from 1.
bool referenceNamesTheServer(QByteArrayView line)
{
    const QString text = trimmedOfSpaces(line);
    const QString marker = u"NAME"_s;
    if (text.size() < markerStart + marker.size())
        return false;
    for (qsizetype i = 0; i < marker.size(); ++i) {
        if (text[markerStart + i].toUpper() != marker[i])
            return false;
    }
    return true;
}

// From position 17 up to the first comma at or after it; nothing without one.
std::optional<QString> referenceNameIn(QByteArrayView line)
{
    const QString text = trimmedOfSpaces(line);
    for (qsizetype i = nameStart; i < text.size(); ++i) {
        if (text[i] == u',')
            return text.sliced(nameStart, i - nameStart);
    }
    return std::nullopt;
}

// The first line that names the server, else the last line; nothing in a log of no lines.
std::optional<QByteArray> referenceChosenLine(const QList<QByteArray>& lines)
{
    for (const QByteArray& line : lines) {
        if (referenceNamesTheServer(line))
            return line;
    }
    if (lines.isEmpty())
        return std::nullopt;
    return lines.last();
}

QList<QByteArray> remainingLines(LogLineReader& reader)
{
    QList<QByteArray> lines;
    while (reader.next())
        lines.append(reader.line().toByteArray());
    return lines;
}

void checkReader(const QByteArray& log, qsizetype chunkSize, const QList<QByteArray>& lines)
{
    QBuffer everyLine;
    everyLine.setData(log);
    everyLine.open(QIODevice::ReadOnly);
    LogLineReader lineByLine(everyLine, chunkSize);
    require(remainingLines(lineByLine) == lines, "the reader gives the lines of the log");
    require(lineByLine.line() == (lines.isEmpty() ? QByteArray() : lines.last()),
            "after the end the reader stays on the last line");

    // A search stops on the first line that passes, and reading on gives the lines after it.
    QBuffer searched;
    searched.setData(log);
    searched.open(QIODevice::ReadOnly);
    LogLineReader search(searched, chunkSize);
    const bool found = search.findLine(referenceNamesTheServer);
    qsizetype position = 0;
    while (position < lines.size() && !referenceNamesTheServer(lines[position]))
        ++position;
    require(found == (position < lines.size()), "a search finds a line iff one passes");
    if (found) {
        require(search.line() == lines[position], "a search stops on the first line that passes");
        require(remainingLines(search) == lines.sliced(position + 1),
                "reading on after a search gives the lines after the one found");
    } else {
        require(search.line() == (lines.isEmpty() ? QByteArray() : lines.last()),
                "a search that finds nothing ends on the last line");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray log = morvik::fuzz::bytesOf(data, size);
    const QList<QByteArray> lines = morvik::fuzz::referenceLines(log);
    const std::optional<QByteArray> chosen = referenceChosenLine(lines);
    const std::optional<QString> expected = chosen ? referenceNameIn(*chosen) : std::nullopt;

    requireEqual(morvik::serverNameFromLog(log), expected, "the name found in the bytes");
    QBuffer device;
    device.setData(log);
    device.open(QIODevice::ReadOnly);
    requireEqual(morvik::serverNameFromLog(device), expected, "the name found on a device");

    // Chunks around the 64-byte blocks that line ends are searched in, and one that puts a
    // boundary in the middle of the log.
    for (const qsizetype chunkSize : {1, 2, 3, 5, 63, 64, 65, 129})
        checkReader(log, chunkSize, lines);
    checkReader(log, log.size() / 2 + 1, lines);
    return 0;
}
