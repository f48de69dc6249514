#include "LogLineReader.h"

#include "DatabaseError.h"

#include <QIODevice>

namespace morvik {

LogLineReader::LogLineReader(QIODevice& device, qsizetype chunkSize)
    : m_device(device)
    , m_chunkSize(chunkSize > 0 ? chunkSize : defaultChunkSize)
{
}

bool LogLineReader::fillChunk()
{
    m_chunk.resize(m_chunkSize);
    const qint64 count = m_device.read(m_chunk.data(), m_chunkSize);
    if (count < 0)
        throw DatabaseError(m_device.errorString());
    m_chunk.resize(static_cast<qsizetype>(count));
    m_position = 0;
    return count > 0;
}

std::optional<QByteArray> LogLineReader::nextLine()
{
    QByteArray line;
    bool lineStarted = false;
    for (;;) {
        if (m_position == m_chunk.size() && !fillChunk())
            return lineStarted ? std::optional<QByteArray>(line) : std::nullopt;
        if (m_skipLineFeed) {
            m_skipLineFeed = false;
            if (m_chunk.at(m_position) == '\n')
                ++m_position;
            continue;
        }
        lineStarted = true;
        const qsizetype carriageReturn = m_chunk.indexOf('\r', m_position);
        if (carriageReturn < 0) {
            line.append(m_chunk.sliced(m_position));
            m_position = m_chunk.size();
            continue;
        }
        line.append(m_chunk.sliced(m_position, carriageReturn - m_position));
        m_position = carriageReturn + 1;
        m_skipLineFeed = true;
        return line;
    }
}

} // namespace morvik
