#include "LogLineReader.h"

#include "Errors.h"

#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvik {
namespace {

// The name of the file behind `device`, empty for a device that is no file.
QString fileNameOf(const QIODevice& device)
{
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    return file ? file->fileName() : QString();
}

// The helpers of the per-line path live here and not among the members: with internal
// linkage the compiler inlines them even in position-independent code.

// One bit of a quint64 for each byte.
constexpr qsizetype blockSize = 64;
// The kernel copies a file into a buffer at a 32-byte boundary several times faster than
// into one 16 bytes past it (measured: 19 against 100 ms for 200 MB), and the heap
// promises only 16.
constexpr qsizetype chunkAlignment = 64;

// Bit i is set when block[i] is a CR; size is at most blockSize.
quint64 carriageReturnBits(const char* block, qsizetype size)
{
#if defined(__SSE2__)
    // Compilers do not turn the loop below into vector compares; 16 bytes a compare is
    // what makes the block search faster than memchr on each line.
    static_assert(blockSize == 4 * 16);
    if (size == blockSize) {
        const __m128i carriageReturn = _mm_set1_epi8('\r');
        quint64 bits = 0;
        for (int part = 0; part < 4; ++part) {
            const __m128i bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
            const auto found =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, carriageReturn)));
            bits |= quint64{found} << (16 * part);
        }
        return bits;
    }
#endif
    quint64 bits = 0;
    for (qsizetype i = 0; i < size; ++i)
        bits |= quint64{block[i] == '\r'} << i;
    return bits;
}

// Moves on to the next block of [block, end) that holds a CR; false when none does.
bool advanceToCarriageReturn(const char*& block, quint64& blockReturns, const char* end)
{
    while (end - block > blockSize) {
        block += blockSize;
        blockReturns = carriageReturnBits(block, std::min<qsizetype>(blockSize, end - block));
        if (blockReturns != 0)
            return true;
    }
    return false;
}

// The CRs of [block, end) in order: the lowest bit left of the block's, else the first
// of a later block. Works on the caller's state, so that it inlines into the line loop.
const char* nextCarriageReturn(const char*& block, quint64& blockReturns, const char* end)
{
    if (blockReturns == 0 && !advanceToCarriageReturn(block, blockReturns, end))
        return nullptr;
    const char* found = block + std::countr_zero(blockReturns);
    blockReturns &= blockReturns - 1;
    return found;
}

// Where the next line starts after this CR: past an LF that completes the line end. A CR
// that ends the chunk leaves that LF to the next chunk.
const char* pastLineEnd(const char* carriageReturn, const char* end)
{
    const char* next = carriageReturn + 1;
    return next != end && *next == '\n' ? next + 1 : next;
}

// Where the line that holds `inside` starts, searched back to `from`, a line start.
const char* lineStartBefore(const char* from, const char* inside, const char* end)
{
    const void* carriageReturn = memrchr(from, '\r', static_cast<std::size_t>(inside - from));
    return carriageReturn ? pastLineEnd(static_cast<const char*>(carriageReturn), end) : from;
}

// The head of the line [begin, end): past its leading spaces, at most `limit` bytes.
QByteArrayView headOf(const char* begin, const char* end, qsizetype limit)
{
    while (begin != end && *begin == ' ')
        ++begin;
    return QByteArrayView(begin, std::min<qsizetype>(end - begin, limit));
}

} // namespace

LogLineReader::LogLineReader(QIODevice& device, qsizetype chunkSize, qsizetype headLimit)
    : m_device(device)
    , m_chunkSize(chunkSize > 0 ? chunkSize : defaultChunkSize)
    , m_headLimit(headLimit >= 0 ? headLimit : defaultHeadLimit)
    , m_buffer(m_chunkSize + chunkAlignment, Qt::Uninitialized)
{
    void* start = m_buffer.data();
    auto space = static_cast<std::size_t>(m_buffer.size());
    m_chunk = static_cast<char*>(std::align(static_cast<std::size_t>(chunkAlignment),
                                            static_cast<std::size_t>(m_chunkSize), start, space));
}

bool LogLineReader::fillChunk()
{
    // The chunk is about to be overwritten; a line handed out from it moves to our own copy.
    if (m_lineInChunk) {
        m_ownLine = m_line.toByteArray();
        m_line = m_ownLine;
        m_lineInChunk = false;
    }
    const qint64 wanted = m_readLeft < 0 ? m_chunkSize : std::min<qint64>(m_chunkSize, m_readLeft);
    const qint64 count = wanted > 0 ? m_device.read(m_chunk, wanted) : 0;
    if (count < 0)
        throw FileError(m_device.errorString(), fileNameOf(m_device));
    if (m_readLeft > 0)
        m_readLeft -= count;
    m_cursor = m_chunk;
    m_end = m_chunk + count;
    m_block = m_chunk;
    m_blockReturns = carriageReturnBits(m_block, std::min<qsizetype>(blockSize, count));
    return count > 0;
}

bool LogLineReader::reachNextLine()
{
    while (m_cursor == m_end) {
        if (!fillChunk())
            return false;
        if (m_skipLineFeed) {
            m_skipLineFeed = false;
            if (*m_cursor == '\n')
                ++m_cursor;
        }
    }
    return true;
}

void LogLineReader::appendToOwnHead(const char* begin, const char* end)
{
    // The head is empty while the line's leading spaces last.
    if (m_ownLine.isEmpty()) {
        while (begin != end && *begin == ' ')
            ++begin;
    }
    m_ownLine.append(begin, std::min<qsizetype>(end - begin, m_headLimit - m_ownLine.size()));
}

void LogLineReader::readLineAcrossChunks()
{
    m_line = {};
    m_lineInChunk = false;
    m_ownLine.resize(0);
    for (;;) {
        appendToOwnHead(m_cursor, m_end);
        m_cursor = m_end;
        if (!fillChunk())
            break;
        if (const char* carriageReturn = nextCarriageReturn(m_block, m_blockReturns, m_end)) {
            appendToOwnHead(m_cursor, carriageReturn);
            m_skipLineFeed = carriageReturn + 1 == m_end;
            m_cursor = pastLineEnd(carriageReturn, m_end);
            break;
        }
    }
    m_line = m_ownLine;
}

bool LogLineReader::scanChunk(LineTest test)
{
    // This loop runs once for every line of the log: its state stays in locals, and every
    // line end takes the next CR, so no byte is searched twice.
    const char* cursor = m_cursor;
    const char* block = m_block;
    quint64 blockReturns = m_blockReturns;
    const char* const end = m_end;
    const qsizetype headLimit = m_headLimit;
    QByteArrayView line;
    bool passed = false;
    while (const char* carriageReturn = nextCarriageReturn(block, blockReturns, end)) {
        line = headOf(cursor, carriageReturn, headLimit);
        cursor = pastLineEnd(carriageReturn, end);
        if (test(line)) {
            passed = true;
            break;
        }
    }
    if (cursor != m_cursor) {
        m_line = line;
        m_lineInChunk = true;
        m_skipLineFeed = cursor == end && end[-1] == '\r';
    }
    m_cursor = cursor;
    m_block = block;
    m_blockReturns = blockReturns;
    return passed;
}

void LogLineReader::setLineInChunk(const char* from, const char* carriageReturn)
{
    m_line = headOf(lineStartBefore(from, carriageReturn, m_end), carriageReturn, m_headLimit);
    m_lineInChunk = true;
}

bool LogLineReader::scanChunkFor(const CaselessWord& word, LineTest test)
{
    // Only the lines that hold the word are looked at: for each place where it stands, the
    // line around it is found and tested; the lines between are passed over unseen.
    const char* cursor = m_cursor;
    const char* const end = m_end;
    bool passed = false;
    while (const char* found = word.findIn(cursor, end)) {
        const void* lineEnd = std::memchr(found, '\r', static_cast<std::size_t>(end - found));
        // A line that the chunk does not end is tested whole once it has been gathered.
        if (!lineEnd)
            break;
        const auto* carriageReturn = static_cast<const char*>(lineEnd);
        setLineInChunk(cursor, carriageReturn);
        cursor = pastLineEnd(carriageReturn, end);
        if (test(m_line)) {
            passed = true;
            break;
        }
    }
    if (!passed) {
        // No line after the cursor holds the word: the reader moves on to the last line that
        // the chunk ends, which is the last line of all if the data ends with the chunk.
        const void* lastEnd = memrchr(cursor, '\r', static_cast<std::size_t>(end - cursor));
        if (lastEnd) {
            const auto* carriageReturn = static_cast<const char*>(lastEnd);
            setLineInChunk(cursor, carriageReturn);
            cursor = pastLineEnd(carriageReturn, end);
        }
    }
    if (cursor != m_cursor)
        m_skipLineFeed = cursor == end && end[-1] == '\r';
    m_cursor = cursor;
    // The line-by-line search goes on from the cursor, should the next move use it.
    m_block = cursor;
    m_blockReturns = carriageReturnBits(cursor, std::min<qsizetype>(blockSize, end - cursor));
    return passed;
}

bool LogLineReader::findLine(LineTest test, QByteArrayView requiredWord)
{
    const CaselessWord word(requiredWord);
    while (m_cursor != m_end || reachNextLine()) {
        if (word.isEmpty() ? scanChunk(test) : scanChunkFor(word, test))
            return true;
        if (m_cursor != m_end) {
            readLineAcrossChunks();
            if (test(m_line))
                return true;
        }
    }
    return false;
}

} // namespace morvik
