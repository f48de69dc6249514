#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace morvik {

// An ASCII word looked for in bytes, its letters compared without case (an 'n' in the word
// matches 'n' and 'N', and nothing else) and its other bytes exactly.
//
// Made for passing over the bulk of a large log: the search compares a whole block of
// positions at a time with two of the word's bytes, and only the few blocks where some place
// agrees with both are compared in full, so the bytes are searched at close to the speed
// they are read from the cache.
class CaselessWord {
public:
    // The word must be ASCII without CR or LF; an empty word is found nowhere.
    explicit CaselessWord(QByteArrayView word = {});

    bool isEmpty() const { return m_folded.isEmpty(); }
    qsizetype size() const { return m_folded.size(); }

    // The first place in [begin, end) where the whole word stands; nullptr when there is
    // none (also for an empty word).
    const char* findIn(const char* begin, const char* end) const;
    // Whether the word stands at `at`, all of its bytes before `end`.
    bool standsAt(const char* at, const char* end) const;

private:
    // The word with its letters in lower case.
    QByteArray m_folded;
    // 0x20 for each letter of the word, 0 for any other byte: setting it in a byte maps both
    // cases of that letter, and only them, onto the lower case.
    QByteArray m_caseBits;
    // The positions in the word of the two bytes that a block is sieved by.
    qsizetype m_sieve[2] = {0, 0};
};

} // namespace morvik
