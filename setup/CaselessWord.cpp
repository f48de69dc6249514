#include "CaselessWord.h"

#include <QtGlobal>

#include <bit>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace morvik {
namespace {

// Positions compared at once, one bit each in a quint64.
constexpr qsizetype blockSize = 64;

// The word as the block searches compare it: its folded bytes and their case bits.
struct Pattern {
    const char* folded;
    const char* caseBits;
    qsizetype size;
};

// Searches the blocks of positions from `from` on for places where the whole word stands, as
// long as a block and the bytes up to the end of its last place lie before `end`. Returns the
// first block that has such places, with one bit set in `places` for each; or, with `places`
// 0, the first position that no whole block covers.
using BlockSearch = const char* (*)(const char* from, const char* end, const Pattern& word,
                                    quint64& places);

#if !defined(__SSE2__)
const char* searchNoBlocks(const char* from, const char*, const Pattern&, quint64& places)
{
    places = 0;
    return from;
}
#endif

// Each block search first compares every place's first and last byte with the word's, which
// is cheap and rules out nearly every block; a block where some place passes has all of the
// word's other bytes compared in the same way, so that only whole matches leave the search.
#if defined(__SSE2__)
// 0xff for each of the 16 places from `at` whose byte `offset` on is the word's byte there.
[[gnu::always_inline]] inline __m128i matchesSse2(const char* at, const Pattern& word,
                                                  qsizetype offset)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + offset));
    return _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(word.caseBits[offset])),
                          _mm_set1_epi8(word.folded[offset]));
}

const char* searchBlocksSse2(const char* from, const char* end, const Pattern& word,
                             quint64& places)
{
    const qsizetype lastOffset = word.size - 1;
    for (; end - from >= blockSize + lastOffset; from += blockSize) {
        __m128i parts[4];
        for (int part = 0; part < 4; ++part) {
            const char* at = from + 16 * part;
            parts[part] =
                _mm_and_si128(matchesSse2(at, word, 0), matchesSse2(at, word, lastOffset));
        }
        const __m128i any =
            _mm_or_si128(_mm_or_si128(parts[0], parts[1]), _mm_or_si128(parts[2], parts[3]));
        if (_mm_movemask_epi8(any) == 0)
            continue;
        places = 0;
        for (int part = 0; part < 4; ++part) {
            const char* at = from + 16 * part;
            for (qsizetype offset = 1; offset < lastOffset; ++offset)
                parts[part] = _mm_and_si128(parts[part], matchesSse2(at, word, offset));
            places |= quint64{static_cast<quint16>(_mm_movemask_epi8(parts[part]))} << (16 * part);
        }
        if (places != 0)
            return from;
    }
    places = 0;
    return from;
}
#endif

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MORVIK_HAS_AVX2_SEARCH 1
// Twice the SSE2 search's places a compare, for processors that have AVX2 (checked at run
// time, so that the build stays portable).

// 0xff for each of the 32 places from `at` whose byte `offset` on, with the case bits set,
// is `folded`.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i
matchesAvx2(const char* at, qsizetype offset, __m256i caseBits, __m256i folded)
{
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + offset));
    return _mm256_cmpeq_epi8(_mm256_or_si256(bytes, caseBits), folded);
}

// 0xff for each of the 32 places from `at` whose first and last byte match the word's.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i
endsMatchAvx2(const char* at, qsizetype lastOffset, __m256i firstCaseBits, __m256i first,
              __m256i lastCaseBits, __m256i last)
{
    return _mm256_and_si256(matchesAvx2(at, 0, firstCaseBits, first),
                            matchesAvx2(at, lastOffset, lastCaseBits, last));
}

// The places of the 64 from `at` where the whole word stands, given those of its two halves
// where its first and last byte do.
[[gnu::target("avx2"), gnu::always_inline]] inline quint64
wholeMatchesAvx2(const char* at, const Pattern& word, __m256i low, __m256i high)
{
    for (qsizetype offset = 1; offset < word.size - 1; ++offset) {
        const __m256i caseBits = _mm256_set1_epi8(word.caseBits[offset]);
        const __m256i folded = _mm256_set1_epi8(word.folded[offset]);
        low = _mm256_and_si256(low, matchesAvx2(at, offset, caseBits, folded));
        high = _mm256_and_si256(high, matchesAvx2(at + 32, offset, caseBits, folded));
    }
    return quint64{static_cast<quint32>(_mm256_movemask_epi8(low))} |
           quint64{static_cast<quint32>(_mm256_movemask_epi8(high))} << 32;
}

[[gnu::target("avx2")]] const char* searchBlocksAvx2(const char* from, const char* end,
                                                     const Pattern& word, quint64& places)
{
    const qsizetype lastOffset = word.size - 1;
    const __m256i firstCaseBits = _mm256_set1_epi8(word.caseBits[0]);
    const __m256i first = _mm256_set1_epi8(word.folded[0]);
    const __m256i lastCaseBits = _mm256_set1_epi8(word.caseBits[lastOffset]);
    const __m256i last = _mm256_set1_epi8(word.folded[lastOffset]);
    // Two blocks a test: the branch, taken once in many blocks, costs as much as the compares.
    for (; end - from >= 2 * blockSize + lastOffset; from += 2 * blockSize) {
        const __m256i quarter0 =
            endsMatchAvx2(from, lastOffset, firstCaseBits, first, lastCaseBits, last);
        const __m256i quarter1 =
            endsMatchAvx2(from + 32, lastOffset, firstCaseBits, first, lastCaseBits, last);
        const __m256i quarter2 =
            endsMatchAvx2(from + 64, lastOffset, firstCaseBits, first, lastCaseBits, last);
        const __m256i quarter3 =
            endsMatchAvx2(from + 96, lastOffset, firstCaseBits, first, lastCaseBits, last);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(quarter0, quarter1),
                                            _mm256_or_si256(quarter2, quarter3));
        if (_mm256_testz_si256(any, any))
            continue;
        places = wholeMatchesAvx2(from, word, quarter0, quarter1);
        if (places != 0)
            return from;
        places = wholeMatchesAvx2(from + blockSize, word, quarter2, quarter3);
        if (places != 0)
            return from + blockSize;
    }
    if (end - from >= blockSize + lastOffset) {
        places = wholeMatchesAvx2(
            from, word, endsMatchAvx2(from, lastOffset, firstCaseBits, first, lastCaseBits, last),
            endsMatchAvx2(from + 32, lastOffset, firstCaseBits, first, lastCaseBits, last));
        if (places != 0)
            return from;
        from += blockSize;
    }
    places = 0;
    return from;
}
#endif

BlockSearch chooseBlockSearch()
{
#if defined(MORVIK_HAS_AVX2_SEARCH)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return searchBlocksAvx2;
#endif
#if defined(__SSE2__)
    return searchBlocksSse2;
#else
    return searchNoBlocks;
#endif
}

bool isLetter(char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

} // namespace

CaselessWord::CaselessWord(QByteArrayView word)
    : m_folded(word.toByteArray())
    , m_caseBits(word.size(), '\0')
{
    for (qsizetype i = 0; i < word.size(); ++i) {
        Q_ASSERT(static_cast<unsigned char>(word[i]) < 0x80 && word[i] != '\r' && word[i] != '\n');
        if (isLetter(word[i])) {
            m_caseBits[i] = 0x20;
            m_folded[i] = static_cast<char>(word[i] | 0x20);
        }
    }
}

bool CaselessWord::standsAt(const char* at, const char* end) const
{
    if (end - at < size())
        return false;
    for (qsizetype i = 0; i < size(); ++i) {
        if ((at[i] | m_caseBits[i]) != m_folded[i])
            return false;
    }
    return true;
}

const char* CaselessWord::findIn(const char* begin, const char* end) const
{
    if (isEmpty())
        return nullptr;
    static const BlockSearch searchBlocks = chooseBlockSearch();
    const Pattern word{m_folded.constData(), m_caseBits.constData(), size()};
    quint64 places = 0;
    const char* from = searchBlocks(begin, end, word, places);
    if (places != 0)
        return from + std::countr_zero(places);
    // The last places, too few for a block.
    for (; end - from >= size(); ++from) {
        if (standsAt(from, end))
            return from;
    }
    return nullptr;
}

} // namespace morvik
