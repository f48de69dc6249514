#pragma once

#include "CaselessWord.h"

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>

class QIODevice;

namespace morvik {

// Reads a text log line by line, a chunk at a time, so a scan that stops early reads no more
// of the file than it needs. A line ends at CR or at CR LF and excludes them; an LF alone
// stays in the line; the last line may end at the end of the data, and a line end there
// opens no further, empty line.
//
// What the setup log's rules look at is each line's head: its bytes past the leading spaces
// (code 32), which those rules ignore, and not many of them. So a line is given as that head,
// at most `headLimit` bytes of it; a longer line is cut there, and a line of spaces alone
// gives an empty head. However long a line is, memory stays one chunk plus one head.
//
// Built for scans of logs of millions of lines: heads are views into the chunk, so only
// those that cross a chunk boundary are copied; line ends are found a block of bytes at a
// time, as a search for each line would cost as much in start-up as in searching.
class LogLineReader {
public:
    static constexpr qsizetype defaultChunkSize = 128 * 1024;
    static constexpr qsizetype defaultHeadLimit = 256 * 1024;
    using LineTest = bool (*)(QByteArrayView line);

    // The device must be open for reading and outlive the reader.
    explicit LogLineReader(QIODevice& device, qsizetype chunkSize = defaultChunkSize,
                           qsizetype headLimit = defaultHeadLimit);
    // A copy would read into the buffer of the original.
    LogLineReader(const LogLineReader&) = delete;
    LogLineReader& operator=(const LogLineReader&) = delete;

    // Reads no more than `bytes` of the device from here on: the data ends there for the
    // reader, which a line that crosses it ends at too. Never fails.
    void setReadLimit(qint64 bytes) { m_readLeft = std::max<qint64>(bytes, 0); }

    // Moves to the first line from here on whose head passes the test and reads no further;
    // false when the data ends first, and line() is then the head of the last line. Throws
    // FileError with the device's reason when it cannot be read.
    //
    // A test that only a line holding a certain ASCII word can pass names it as
    // `requiredWord` (letters in any case, no CR or LF): lines without the word anywhere are
    // then passed over without a call of the test, which lets a scan of a large log move at
    // the speed of the word search instead of line by line. Lines with the word, and some
    // without it, are still tested, so the test alone decides.
    bool findLine(LineTest test, QByteArrayView requiredWord = {});
    // Moves to the next line; false at the end of the data.
    bool next()
    {
        return findLine([](QByteArrayView) { return true; });
    }
    // The head of the line moved to, empty before the first. It stays valid until the next
    // move.
    QByteArrayView line() const { return m_line; }

private:
    // Reads the next chunk; false at the end of the data. Keeps line() valid while the chunk
    // under it is replaced.
    bool fillChunk();
    // At the end of the chunk: reads on, past an LF that completes the last line end, until a
    // byte of a new line is at hand; false when the data ends first.
    bool reachNextLine();
    // Tests the lines that the chunk holds with their CR, from the cursor on; true at the
    // first that passes.
    bool scanChunk(LineTest test);
    // The same, testing only the lines that hold the word.
    bool scanChunkFor(const CaselessWord& word, LineTest test);
    // Makes the line that ends at the CR and starts at or after `from` the line moved to.
    void setLineInChunk(const char* from, const char* carriageReturn);
    // Gathers the head of a line that the chunk does not end into m_ownLine, reading on to
    // the line's end.
    void readLineAcrossChunks();
    // Adds bytes of the line being gathered to its head in m_ownLine.
    void appendToOwnHead(const char* begin, const char* end);

    QIODevice& m_device;
    qsizetype m_chunkSize;
    qsizetype m_headLimit;
    qint64 m_readLeft = -1; // bytes the reader may still read; -1: no limit
    QByteArray m_buffer;
    // Where chunks are read to in m_buffer: aligned to a cache line.
    char* m_chunk = nullptr;
    // The unread part of the chunk.
    const char* m_cursor = nullptr;
    const char* m_end = nullptr;
    // The CRs of the 64-byte block at m_block that are not yet passed, one bit each.
    const char* m_block = nullptr;
    quint64 m_blockReturns = 0;
    // The chunk ended with a CR; an LF opening the next chunk belongs to that line end.
    bool m_skipLineFeed = false;
    // Holds the head of a line that crosses chunk boundaries, or the last head once its chunk
    // is gone.
    QByteArray m_ownLine;
    QByteArrayView m_line;
    bool m_lineInChunk = false;
};

} // namespace morvik
