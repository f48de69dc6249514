// Any bytes as the setup log: the server name that serverNameFromLog() finds, from the bytes
// and from a device, against a plain reading of the rule in its header with a UTF-8 decoder of
// this file's own; and the line heads that a LogLineReader gives with small and odd chunk
// sizes and head limits against a plain split of the bytes.

#include "FuzzCheck.h"
#include "LogLineReader.h"
#include "ReferenceReading.h"
#include "ServerDetection.h"

#include <QBuffer>

#include <algorithm>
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
constexpr qsizetype longestName = 65536;

// The sequence of 2 to 4 bytes that starts with `lead`, as the Unicode standard's table of
// well-formed UTF-8 allows it: the length, and the range of the second byte.
struct Sequence {
    int length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xbf;
};

Sequence sequenceAfter(unsigned char lead)
{
    if (lead >= 0xc2 && lead <= 0xdf)
        return {2};
    if (lead == 0xe0)
        return {3, 0xa0, 0xbf};
    if (lead == 0xed) // no surrogates
        return {3, 0x80, 0x9f};
    if (lead >= 0xe1 && lead <= 0xef)
        return {3};
    if (lead == 0xf0)
        return {4, 0x90, 0xbf};
    if (lead >= 0xf1 && lead <= 0xf3)
        return {4};
    if (lead == 0xf4) // nothing past U+10FFFF
        return {4, 0x80, 0x8f};
    return {};
}

// The log's decoding, written out: UTF-8 into UTF-16, each well-formed sequence its character
// (U+FEFF too, wherever it stands), and each byte that does not start one U+FFFD on its own.
QString decodedLine(QByteArrayView bytes)
{
    QString text;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text.append(QChar(char16_t{lead}));
            ++i;
            continue;
        }
        const Sequence sequence = sequenceAfter(lead);
        bool wellFormed = sequence.length > 0 && i + sequence.length <= bytes.size();
        char32_t code = lead & (0xff >> (sequence.length + 1));
        for (int k = 1; wellFormed && k < sequence.length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            const unsigned char low = k == 1 ? sequence.secondLow : 0x80;
            const unsigned char high = k == 1 ? sequence.secondHigh : 0xbf;
            wellFormed = next >= low && next <= high;
            code = (code << 6) | (next & 0x3f);
        }
        if (!wellFormed) {
            text.append(QChar::ReplacementCharacter);
            ++i;
            continue;
        }
        if (code > 0xffff) {
            text.append(QChar::highSurrogate(code));
            text.append(QChar::lowSurrogate(code));
        } else {
            text.append(QChar(static_cast<char16_t>(code)));
        }
        i += sequence.length;
    }
    return text;
}

QString trimmedOfSpaces(QByteArrayView line)
{
    QString text = decodedLine(line);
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
        if (text[i] != u',')
            continue;
        if (i - nameStart > longestName)
            return std::nullopt;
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

// What the reader gives for a line: past its leading spaces, at most `headLimit` bytes.
QByteArray headOf(const QByteArray& line, qsizetype headLimit)
{
    qsizetype spaces = 0;
    while (spaces < line.size() && line[spaces] == ' ')
        ++spaces;
    return line.sliced(spaces).first(std::min(line.size() - spaces, headLimit));
}

QList<QByteArray> remainingLines(LogLineReader& reader)
{
    QList<QByteArray> lines;
    while (reader.next())
        lines.append(reader.line().toByteArray());
    return lines;
}

void checkReader(const QByteArray& log, qsizetype chunkSize, qsizetype headLimit,
                 const QList<QByteArray>& lines)
{
    QList<QByteArray> heads;
    for (const QByteArray& line : lines)
        heads.append(headOf(line, headLimit));
    const QByteArray lastHead = heads.isEmpty() ? QByteArray() : heads.last();

    QBuffer everyLine;
    everyLine.setData(log);
    everyLine.open(QIODevice::ReadOnly);
    LogLineReader lineByLine(everyLine, chunkSize, headLimit);
    require(remainingLines(lineByLine) == heads, "the reader gives the heads of the lines");
    require(lineByLine.line() == lastHead, "after the end the reader stays on the last line");

    // A search stops on the first head that passes, and reading on gives the heads after it;
    // naming the word that every passing head holds changes nothing of that.
    qsizetype position = 0;
    while (position < heads.size() && !referenceNamesTheServer(heads[position]))
        ++position;
    for (const QByteArrayView requiredWord : {QByteArrayView(), QByteArrayView("name")}) {
        QBuffer searched;
        searched.setData(log);
        searched.open(QIODevice::ReadOnly);
        LogLineReader search(searched, chunkSize, headLimit);
        const bool found = search.findLine(referenceNamesTheServer, requiredWord);
        require(found == (position < heads.size()), "a search finds a line iff one passes");
        if (found) {
            require(search.line() == heads[position],
                    "a search stops on the first line that passes");
            require(remainingLines(search) == heads.sliced(position + 1),
                    "reading on after a search gives the lines after the one found");
        } else {
            require(search.line() == lastHead, "a search that finds nothing ends on the last line");
        }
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
    // Head limits from nothing to more than any input.
    for (const qsizetype chunkSize : {1, 2, 3, 5, 63, 64, 65, 129})
        checkReader(log, chunkSize, LogLineReader::defaultHeadLimit, lines);
    checkReader(log, log.size() / 2 + 1, LogLineReader::defaultHeadLimit, lines);
    for (const qsizetype headLimit : {0, 1, 13, 64})
        checkReader(log, 7, headLimit, lines);
    return 0;
}
