#include "CaselessWord.h"

#include <QtGlobal>

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace morvik {
namespace {

// Positions compared at once, one bit each in a quint64.
constexpr qsizetype blockSize = 64;

// The word as the block searches compare it. A block is first sieved by two of the word's
// bytes, those least common in log text, which is cheap and rules out nearly every block; in
// a block where some place passes, every byte of the word is compared in the same way, so
// that only whole matches leave the search. Passing blocks are rare, so their branch is
// seldom mispredicted: with the word's first and last byte as the sieve instead ("n" and "e"
// of "name", both common), about one pair of blocks in three passed in a setup log, and the
// search ran 30 % more instructions and three times the mispredicted branches.
struct Pattern {
    const char* folded;
    const char* caseBits;
    qsizetype size;
    qsizetype sieve[2];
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

#if defined(__SSE2__)
// 0xff for each of the 16 places from `at` whose byte `offset` on, with the case bits set,
// is `folded`.
[[gnu::always_inline]] inline __m128i matchesSse2(const char* at, qsizetype offset,
                                                  __m128i caseBits, __m128i folded)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + offset));
    return _mm_cmpeq_epi8(_mm_or_si128(bytes, caseBits), folded);
}

// The broadcast bytes of the word's sieve.
struct SieveSse2 {
    qsizetype offsets[2];
    __m128i caseBits[2];
    __m128i folded[2];
};

// 0xff for each of the 16 places from `at` that pass the sieve.
[[gnu::always_inline]] inline __m128i sieveSse2(const char* at, const SieveSse2& sieve)
{
    return _mm_and_si128(matchesSse2(at, sieve.offsets[0], sieve.caseBits[0], sieve.folded[0]),
                         matchesSse2(at, sieve.offsets[1], sieve.caseBits[1], sieve.folded[1]));
}

// The places of the 16 from `at` where the whole word stands, of those in `sieved`.
quint64 wholeMatchesSse2(const char* at, const Pattern& word, __m128i sieved)
{
    for (qsizetype offset = 0; offset < word.size; ++offset) {
        sieved = _mm_and_si128(sieved, matchesSse2(at, offset, _mm_set1_epi8(word.caseBits[offset]),
                                                   _mm_set1_epi8(word.folded[offset])));
    }
    return static_cast<quint16>(_mm_movemask_epi8(sieved));
}

const char* searchBlocksSse2(const char* from, const char* end, const Pattern& word,
                             quint64& places)
{
    SieveSse2 sieve;
    for (int i = 0; i < 2; ++i) {
        sieve.offsets[i] = word.sieve[i];
        sieve.caseBits[i] = _mm_set1_epi8(word.caseBits[word.sieve[i]]);
        sieve.folded[i] = _mm_set1_epi8(word.folded[word.sieve[i]]);
    }
    for (; end - from >= blockSize + word.size - 1; from += blockSize) {
        const __m128i part0 = sieveSse2(from, sieve);
        const __m128i part1 = sieveSse2(from + 16, sieve);
        const __m128i part2 = sieveSse2(from + 32, sieve);
        const __m128i part3 = sieveSse2(from + 48, sieve);
        const __m128i any = _mm_or_si128(_mm_or_si128(part0, part1), _mm_or_si128(part2, part3));
        if (_mm_movemask_epi8(any) == 0)
            continue;
        places = wholeMatchesSse2(from, word, part0) |
                 wholeMatchesSse2(from + 16, word, part1) << 16 |
                 wholeMatchesSse2(from + 32, word, part2) << 32 |
                 wholeMatchesSse2(from + 48, word, part3) << 48;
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
// time, so that the build stays portable). Lambdas do not take the target attribute, hence
// the helpers.

// 0xff for each of the 32 places from `at` whose byte `offset` on, with the case bits set,
// is `folded`.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i
matchesAvx2(const char* at, qsizetype offset, __m256i caseBits, __m256i folded)
{
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + offset));
    return _mm256_cmpeq_epi8(_mm256_or_si256(bytes, caseBits), folded);
}

// The broadcast bytes of the word's sieve.
struct SieveAvx2 {
    qsizetype offsets[2];
    __m256i caseBits[2];
    __m256i folded[2];
};

// 0xff for each of the 32 places from `at` that pass the sieve.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i sieveAvx2(const char* at,
                                                                     const SieveAvx2& sieve)
{
    return _mm256_and_si256(matchesAvx2(at, sieve.offsets[0], sieve.caseBits[0], sieve.folded[0]),
                            matchesAvx2(at, sieve.offsets[1], sieve.caseBits[1], sieve.folded[1]));
}

// The places of the 64 from `at` where the whole word stands, given those of its two halves
// that pass the sieve.
[[gnu::target("avx2"), gnu::always_inline]] inline quint64
wholeMatchesAvx2(const char* at, const Pattern& word, __m256i low, __m256i high)
{
    for (qsizetype offset = 0; offset < word.size; ++offset) {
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
    SieveAvx2 sieve;
    for (int i = 0; i < 2; ++i) {
        sieve.offsets[i] = word.sieve[i];
        sieve.caseBits[i] = _mm256_set1_epi8(word.caseBits[word.sieve[i]]);
        sieve.folded[i] = _mm256_set1_epi8(word.folded[word.sieve[i]]);
    }
    const qsizetype lastOffset = word.size - 1;
    // Two blocks a test: the loop's own work costs about as much as the compares.
    for (; end - from >= 2 * blockSize + lastOffset; from += 2 * blockSize) {
        const __m256i quarter0 = sieveAvx2(from, sieve);
        const __m256i quarter1 = sieveAvx2(from + 32, sieve);
        const __m256i quarter2 = sieveAvx2(from + 64, sieve);
        const __m256i quarter3 = sieveAvx2(from + 96, sieve);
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
        places = wholeMatchesAvx2(from, word, sieveAvx2(from, sieve), sieveAvx2(from + 32, sieve));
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

// How rare a byte is in log text, higher for rarer: the space, then the digits, then the
// letters in the order of their frequency in English text, then any other byte.
int rarity(char folded)
{
    static constexpr char byFrequency[] = " 0123456789etaoinsrhldcumfpgwybvkxjqz";
    const void* found = std::memchr(byFrequency, folded, sizeof byFrequency - 1);
    return found ? static_cast<int>(static_cast<const char*>(found) - byFrequency)
                 : static_cast<int>(sizeof byFrequency);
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
    // The rarest byte, then the rarest of the others (the same one in a word of one byte).
    for (qsizetype i = 1; i < size(); ++i) {
        if (rarity(m_folded[i]) > rarity(m_folded[m_sieve[0]]))
            m_sieve[0] = i;
    }
    m_sieve[1] = m_sieve[0] == 0 && size() > 1 ? 1 : 0;
    for (qsizetype i = 0; i < size(); ++i) {
        if (i != m_sieve[0] && rarity(m_folded[i]) > rarity(m_folded[m_sieve[1]]))
            m_sieve[1] = i;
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
    const Pattern word{
        m_folded.constData(), m_caseBits.constData(), size(), {m_sieve[0], m_sieve[1]}};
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
