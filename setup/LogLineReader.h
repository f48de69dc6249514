#pragma once

#include <QByteArray>
#include <QByteArrayView>

class QIODevice;

namespace morvik {

// Reads a text log line by line, a chunk at a time, so a scan that stops early reads no more
// of the file than it needs. A line ends at CR or at CR LF and excludes them; an LF alone
// stays in the line; the last line may end at the end of the data, and a line end there
// opens no further, empty line.
//
// Built for scans of logs of millions of lines: lines are views into the chunk, so only
// those that cross a chunk boundary are copied, and memory is one chunk plus the longest
// line; line ends are found a block of bytes at a time, as a search for each line would
// cost as much in start-up as in searching.
class LogLineReader {
public:
    static constexpr qsizetype defaultChunkSize = 128 * 1024;
    using LineTest = bool (*)(QByteArrayView line);

    // The device must be open for reading and outlive the reader.
    explicit LogLineReader(QIODevice& device, qsizetype chunkSize = defaultChunkSize);
    // A copy would read into the buffer of the original.
    LogLineReader(const LogLineReader&) = delete;
    LogLineReader& operator=(const LogLineReader&) = delete;

    // Moves to the first line from here on that passes the test and reads no further; false
    // when the data ends first, and line() is then the last line of the data. Throws
    // DatabaseError with the device's reason when it cannot be read.
    bool findLine(LineTest test);
    // Moves to the next line; false at the end of the data.
    bool next()
    {
        return findLine([](QByteArrayView) { return true; });
    }
    // The line moved to, empty before the first. It stays valid until the next move.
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
    // Gathers a line that the chunk does not end into m_ownLine, reading on as far as it goes.
    void readLineAcrossChunks();

    QIODevice& m_device;
    qsizetype m_chunkSize;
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
    // Holds a line that crosses chunk boundaries, or the last line once its chunk is gone.
    QByteArray m_ownLine;
    QByteArrayView m_line;
    bool m_lineInChunk = false;
};

} // namespace morvik
