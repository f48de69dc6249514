#pragma once

#include <QByteArray>

#include <optional>

class QIODevice;

namespace morvik {

// Reads a text log line by line, a chunk at a time, so a scan that stops early reads no more
// of the file than it needs. A line ends at CR or at CR LF and excludes them; an LF alone
// stays in the line; the last line may end at the end of the data, and a line end there
// opens no further, empty line.
class LogLineReader {
public:
    static constexpr qsizetype defaultChunkSize = 64 * 1024;

    // The device must be open for reading and outlive the reader.
    explicit LogLineReader(QIODevice& device, qsizetype chunkSize = defaultChunkSize);

    // The next line's bytes, or nothing at the end of the data. Throws DatabaseError with the
    // device's reason when it cannot be read.
    std::optional<QByteArray> nextLine();

private:
    // False at the end of the data.
    bool fillChunk();

    QIODevice& m_device;
    qsizetype m_chunkSize;
    QByteArray m_chunk;
    qsizetype m_position = 0;
    // The last line ended at a CR; an LF right after it belongs to that line end.
    bool m_skipLineFeed = false;
};

} // namespace morvik
