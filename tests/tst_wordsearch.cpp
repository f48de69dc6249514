#include "CaselessWord.h"
#include "LogLineReader.h"

#include <QBuffer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Where the word stands first in the bytes, -1 when it does not.
qsizetype placeOf(const morvik::CaselessWord& word, const QByteArray& bytes)
{
    const char* found = word.findIn(bytes.constData(), bytes.constData() + bytes.size());
    return found ? found - bytes.constData() : -1;
}

// The tests that the word search below is given: each can pass only a line holding "name".
bool holdsName(QByteArrayView line)
{
    return line.toByteArray().toLower().contains("name");
}

// Stricter: lines that merely hold the word are offered to it and fail.
bool holdsNameAndEndsWithBang(QByteArrayView line)
{
    return holdsName(line) && line.endsWith('!');
}

// Every move of a search from the start: the line found by each findLine with the test, and
// the line that next() gives after it, until the search ends; then where it ended.
QList<QByteArray> searchMoves(const QByteArray& content, qsizetype chunkSize, qsizetype headLimit,
                              morvik::LogLineReader::LineTest test, QByteArrayView requiredWord)
{
    QByteArray data = content;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    morvik::LogLineReader reader(buffer, chunkSize, headLimit);
    QList<QByteArray> moves;
    while (reader.findLine(test, requiredWord)) {
        moves.append("found "_ba + reader.line().toByteArray());
        if (!reader.next())
            break;
        moves.append("next "_ba + reader.line().toByteArray());
    }
    moves.append("ended on "_ba + reader.line().toByteArray());
    return moves;
}

} // namespace

class WordSearchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsTheFirstPlace_data();
    void findsTheFirstPlace();
    void findsTheWordAtEveryPlace();
    void searchPassesOverLinesWithoutTheWord_data();
    void searchPassesOverLinesWithoutTheWord();
};

void WordSearchTest::findsTheFirstPlace_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<qsizetype>("place");

    QTest::newRow("lower case word in upper case text") << "A NAME"_ba
                                                        << "name"_ba << qsizetype{2};
    QTest::newRow("upper case word in mixed text") << "xnAmEx"_ba
                                                   << "NAME"_ba << qsizetype{1};
    QTest::newRow("first of several") << "name NAME"_ba
                                      << "name"_ba << qsizetype{0};
    QTest::newRow("after a start that does not go on") << "nam namname"_ba
                                                       << "name"_ba << qsizetype{7};
    QTest::newRow("at the very end") << "xxxname"_ba
                                     << "name"_ba << qsizetype{3};
    QTest::newRow("cut by the end") << "xxxnam"_ba
                                    << "name"_ba << qsizetype{-1};
    QTest::newRow("split by a line end") << "na\r\nme"_ba
                                         << "name"_ba << qsizetype{-1};
    // Setting bit 5 would also map '@' onto '`' and '[' onto '{': only letters ignore case.
    QTest::newRow("other bytes compared exactly") << "a`1 a{1"_ba
                                                  << "a@1"_ba << qsizetype{-1};
    QTest::newRow("other bytes found as they are") << "A@1"_ba
                                                   << "a@1"_ba << qsizetype{0};
    // 0xce, 0xc1, 0xcd and 0xc5 are N, A, M and E with the high bit set.
    QTest::newRow("bytes past ASCII are no letters") << "\xce\xc1\xcd\xc5 \xee\xe1\xed\xe5"_ba
                                                     << "name"_ba << qsizetype{-1};
    QTest::newRow("word of one byte") << "xxN"_ba
                                      << "n"_ba << qsizetype{2};
    QTest::newRow("word of two bytes") << "nxaNA"_ba
                                       << "na"_ba << qsizetype{3};
    QTest::newRow("word longer than the bytes") << "nam"_ba
                                                << "name"_ba << qsizetype{-1};
    QTest::newRow("empty word is found nowhere") << "name"_ba << QByteArray() << qsizetype{-1};
    QTest::newRow("nothing to search") << QByteArray() << "name"_ba << qsizetype{-1};
    // The search sieves blocks by the word's rarest bytes, here "m" and "n": blocks full of
    // places that pass the sieve and not the word are compared in full and passed over.
    QTest::newRow("word after blocks that pass the sieve") << "nxmx"_ba.repeated(100) + "name"_ba
                                                           << "name"_ba << qsizetype{400};
    QTest::newRow("long word across blocks") << QByteArray(100, 'x') + "Microsoft SQL Server"_ba
                                             << "microsoft sql server"_ba << qsizetype{100};
}

void WordSearchTest::findsTheFirstPlace()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, word);
    QFETCH(qsizetype, place);

    QCOMPARE(placeOf(morvik::CaselessWord(word), bytes), place);
}

void WordSearchTest::findsTheWordAtEveryPlace()
{
    // Blocks of 64 places, two at a time, and a tail too short for a block: the word at every
    // place of a few blocks, in a text whose places pass the sieve without holding the word,
    // is found there, and a search from one place on finds nothing.
    const morvik::CaselessWord word("name");
    const QByteArray text = "nxmxnAmE"_ba.repeated(40).replace("nAmE", "nAmx");
    for (qsizetype place = 0; place + 4 <= text.size(); ++place) {
        QByteArray bytes = text;
        bytes.replace(place, 4, "NaMe");
        QCOMPARE(placeOf(word, bytes), place);
        QCOMPARE(placeOf(word, bytes.sliced(place + 1)), qsizetype{-1});
    }
}

void WordSearchTest::searchPassesOverLinesWithoutTheWord_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qsizetype>("headLimit");

    constexpr qsizetype anyLength = morvik::LogLineReader::defaultHeadLimit;
    QTest::newRow("no line holds the word") << "ab\r\ncd\r\nlast"_ba << anyLength;
    QTest::newRow("no line holds the word, CR LF at the end") << "ab\r\nlast\r\n"_ba << anyLength;
    QTest::newRow("no line holds the word, CR at the end") << "ab\rlast\r"_ba << anyLength;
    QTest::newRow("word in the first line") << "a name!\r\nb\r\nc"_ba << anyLength;
    QTest::newRow("word in the last line") << "a\r\nb\r\nc NAME!"_ba << anyLength;
    QTest::newRow("word in the last line, CR LF at the end")
        << "a\r\nb\r\nc NAME!\r\n"_ba << anyLength;
    QTest::newRow("match after lines that merely hold the word")
        << "Name?\r\nx\r\nname.\r\nsurname!\r\nname!"_ba << anyLength;
    QTest::newRow("word split by a line end") << "a na\r\nme!\r\nx"_ba << anyLength;
    QTest::newRow("LF alone stays in the line") << "a na\nme!\nx\r\nb"_ba << anyLength;
    QTest::newRow("empty lines around the word") << "\r\r\n\rname!\r\r\n"_ba << anyLength;
    QTest::newRow("word after leading spaces") << "   name!\r\n  x"_ba << anyLength;
    QTest::newRow("word across a block boundary")
        << QByteArray(62, 'x') + "name!\r\n"_ba + QByteArray(61, 'y') + "NAME!"_ba << anyLength;
    QTest::newRow("long lines, word far in")
        << QByteArray(300, 'x') + "\r\n"_ba + QByteArray(200, 'y') + "name!\r\nz"_ba << anyLength;
    QTest::newRow("word past the head limit") << "xxxxname!\r\nxname!\r\nname"_ba << qsizetype{6};
}

void WordSearchTest::searchPassesOverLinesWithoutTheWord()
{
    QFETCH(QByteArray, content);
    QFETCH(qsizetype, headLimit);

    // With the word named, a search moves exactly as one that tests every line, whatever the
    // chunks: across them, at their ends, and with next() going on after a line found.
    for (const auto test : {&holdsName, &holdsNameAndEndsWithBang}) {
        for (qsizetype chunkSize = 1; chunkSize <= content.size() + 1; ++chunkSize) {
            QCOMPARE(searchMoves(content, chunkSize, headLimit, test, "name"),
                     searchMoves(content, chunkSize, headLimit, test, {}));
        }
    }
}

QTEST_MAIN(WordSearchTest)
#include "tst_wordsearch.moc"
