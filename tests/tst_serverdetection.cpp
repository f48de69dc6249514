/*
 * Checks how the setup screen gets the server's name from a log. The name comes from the first
 * line with NAME, in any case, at positions 10 to 13 after its leading spaces, or else from the
 * last line, and runs from position 17 to the next comma. Separate tests take the parts:
 * serverNameFromLog on given bytes, LogLineReader with many chunk sizes, getwindir for the folder.
 * The findserver tests then run them together, from a log on disk to the text box and the message
 * box. Slots ending in _data supply the rows for the test of the same name.
 */
#include "Errors.h"
#include "LogLineReader.h"
#include "MessageBoxes.h"
#include "OrdinaryUser.h"
#include "RecordingMessageBoxes.h"
#include "ServerDetection.h"
#include "TemporarySystemFolder.h"
#include "TextBoxes.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using morvik::test::OrdinaryUser;
using morvik::test::RecordingMessageBoxes;
using morvik::test::TemporarySystemFolder;

namespace {

// The rows below place their line ends relative to this size, so they stay on the chunk boundaries
// if the default changes.
constexpr qsizetype chunk = morvik::LogLineReader::defaultChunkSize;

const QString notInstalled = u"SqlServer 2000 Not Installed Properly ....."_s;

// A device that fails every read, as a log on a failing disk would.
class FailingDevice final : public QIODevice {
public:
    FailingDevice()
    {
        // Opened here, so that a reader can use the device at once.
        open(QIODevice::ReadOnly);
        // Set after open(), which clears the error string. unreadableDeviceFails expects this text
        // in the exception.
        setErrorString(u"Input/output error"_s);
    }

protected:
    // Minus one reports an error, where 0 could be taken for the end of the data.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override { return -1; }
};

// Lines of 'x' that match nothing, `size` bytes in all with their CR LF endings.
QByteArray filler(qsizetype size)
{
    // `size` must be at least 2, for the line end: filler(24) is 22 times 'x' and then CR LF.
    return QByteArray(size - 2, 'x') + "\r\n"_ba;
}

// What is found where the log should be.
enum class LogPlace { File, Missing, Folder, Pipe, Device, Unreadable };

} // namespace

Q_DECLARE_METATYPE(LogPlace)

class ServerDetectionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serverNameFromLog_data();
    void serverNameFromLog();
    void scanAcrossChunkBoundaries_data();
    void scanAcrossChunkBoundaries();
    void linesDoNotDependOnChunks_data();
    void linesDoNotDependOnChunks();
    void scanStopsAtTheFirstMatch();
    void scanEndsAtItsLimit_data();
    void scanEndsAtItsLimit();
    void onlyAsciiLettersUpperCaseToTheMarker();
    void unreadableDeviceFails();

    void getwindir_data();
    void getwindir();
    void defaultFolderIsVarLog();

    void findserver_data();
    void findserver();
    void findserverReadsTheDoubledSeparatorPath();
};

void ServerDetectionTest::serverNameFromLog_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("name");

    // Positions from 1 in the trimmed line: "Instance " fills 1 to 9, "NAME" 10 to 13 and
    // " = " 14 to 16, so the name starts at 17. A line that must match is followed by one
    // that would be taken as the last line if it did not.
    const QByteArray later = "\r\n1234567890123456LAST,y"_ba;
    QTest::newRow("upper case") << "Instance NAME = SRV,x"_ba + later << true << u"SRV"_s;
    QTest::newRow("lower case") << "Instance name = SRV,x"_ba + later << true << u"SRV"_s;
    QTest::newRow("mixed case") << "Instance Name = SRV,x"_ba + later << true << u"SRV"_s;
    QTest::newRow("leading spaces do not shift")
        << "      Instance NAME = SRV,x  "_ba + later << true << u"SRV"_s;
    // Only spaces are trimmed. The tab takes position 1 and moves NAME to 11 to 14, so the last
    // line is used, which has no comma.
    QTest::newRow("leading tab shifts")
        << "\tInstance NAME = TAB,x\r\nlast line without comma"_ba << false << QString();
    // The second space moves NAME to 11 to 14. With no match anywhere, the last line gives the
    // name.
    QTest::newRow("NAME elsewhere does not match")
        << "Instance  NAME = ONE,x\r\nabc\r\n1234567890123456LAST,y"_ba << true << u"LAST"_s;
    QTest::newRow("first match wins")
        << "Setup\r\nInstance NAME = FIRST,x\r\nInstance NAME = SECOND,y"_ba << true << u"FIRST"_s;
    QTest::newRow("no match takes the last line")
        << "Setup started\r\n1234567890123456LAST,y"_ba << true << u"LAST"_s;
    QTest::newRow("line end at the end opens no empty line")
        << "Setup started\r\n1234567890123456LAST,y\r\n"_ba << true << u"LAST"_s;
    // An empty name still counts as found, and findserver then empties the box instead of keeping
    // its text.
    QTest::newRow("comma at 17 gives empty") << "Instance NAME = ,x"_ba << true << QString();
    // The search for the comma starts at position 17, so the one at position 5 is not seen.
    QTest::newRow("comma before 17 ignored") << "Inst,nce NAME = SRV,x"_ba << true << u"SRV"_s;
    // Trimming concerns the start of the line, not the name: the space at position 17 is the
    // name's first character.
    QTest::newRow("spaces before the comma stay")
        << "Instance NAME =  S R V ,x"_ba << true << u" S R V "_s;
    QTest::newRow("first comma ends the name") << "Instance NAME = A,B,C"_ba << true << u"A"_s;
    // The LF stays inside the first line, where "Setup" and the LF move NAME to 16 to 19, so that
    // line does not match.
    QTest::newRow("CR alone ends a line, LF alone does not")
        << "Setup\nInstance NAME = LF,x\rInstance NAME = CR,x"_ba << true << u"CR"_s;
    QTest::newRow("CR LF ends a line")
        << "Setup\r\nInstance NAME = CRLF,x\r\n"_ba << true << u"CRLF"_s;
    QTest::newRow("positions count characters")
        << "Ïnstance NAME = Sérvér,x"_ba + later << true << u"Sérvér"_s;
    // "Ï" takes two bytes: the bytes at 10 to 13 spell NAME, the characters do not.
    QTest::newRow("bytes at 10 to 13 are not characters at 10 to 13")
        << "Ïnstanc NAME = BYTES,x"_ba + later << true << u"LAST"_s;
    // The byte that is not valid UTF-8 decodes to one replacement character. It takes position 1,
    // and NAME stays at 10 to 13.
    QTest::newRow("invalid byte before the marker is one character")
        << "\xffnstance NAME = BAD,x"_ba + later << true << u"BAD"_s;
    QTest::newRow("non-ASCII letter in the marker")
        << "Instance NÀME = X,y"_ba + later << true << u"LAST"_s;
    QTest::newRow("non-ASCII only after the marker")
        << "Instance NAME = Sérvér,x"_ba + later << true << u"Sérvér"_s;
    // A decoder that drops a byte order mark would lose this character if the name were decoded on
    // its own.
    QTest::newRow("name starting with U+FEFF keeps it")
        << "Instance NAME = \xef\xbb\xbfSRV,x"_ba + later << true << u"\ufeffSRV"_s;
    // A U+FEFF opening a line is a character too, so it takes position 1.
    QTest::newRow("U+FEFF opening a line is a character")
        << "\xef\xbb\xbfnstance NAME = BOM,x"_ba + later << true << u"BOM"_s;
    // Kept apart from the digits that follow it below: written in one literal, \xbf would take
    // them in as further hex digits. The mark and the 15 digits fill positions 1 to 16, so LAST
    // starts at 17.
    const QByteArray byteOrderMark = "\xef\xbb\xbf"_ba;
    QTest::newRow("U+FEFF opening the last line is a character")
        << "Setup\r\n"_ba + byteOrderMark + "234567890123456LAST,y"_ba << true << u"LAST"_s;
    QTest::newRow("U+FEFF after leading spaces")
        << "  \xef\xbb\xbfnstance NAME = BOM,x"_ba + later << true << u"BOM"_s;
    // Positions count UTF-16 units. The character takes 1 and 2, "stance" 3 to 8 and the space 9,
    // which puts NAME at 10.
    QTest::newRow("character outside the BMP takes two positions")
        << "\xf0\x9f\x98\x80stance NAME = WIDE,x"_ba + later << true << u"WIDE"_s;
    // The number of leading spaces does not matter, even where they fill many chunks.
    QTest::newRow("marker after a megabyte of spaces")
        << QByteArray(1024 * 1024, ' ') + "Instance NAME = SP,x"_ba + later << true << u"SP"_s;
    QTest::newRow("non-ASCII head of a long line")
        << "Ïnstance NAME = LONG,"_ba + QByteArray(1024 * 1024, 'x') + later << true << u"LONG"_s;
    // Names up to 65,536 UTF-16 units are taken, longer ones are none.
    const QByteArray head = "Instance NAME = "_ba;
    // The longest name that is taken. The row after it is one character longer and gives none.
    QTest::newRow("ASCII name of 65,536")
        << head + QByteArray(65536, 'a') + ",x"_ba << true << QString(65536, u'a');
    QTest::newRow("ASCII name of 65,537")
        << head + QByteArray(65537, 'a') + ",x"_ba << false << QString();
    // The limit counts units and not bytes: these 65,536 characters take 196,608 bytes in the log.
    QTest::newRow("name of 65,536 three-byte characters")
        << head + "€"_ba.repeated(65536) + ","_ba << true << u"€"_s.repeated(65536);
    QTest::newRow("name of 65,537 three-byte characters")
        << head + "€"_ba.repeated(65537) + ","_ba << false << QString();
    // Each character is a surrogate pair, so 32,768 of them make the full 65,536 units.
    QTest::newRow("name of 32,768 characters outside the BMP")
        << head + "\xf0\x9f\x98\x80"_ba.repeated(32768) + ","_ba << true
        << u"\U0001F600"_s.repeated(32768);
    QTest::newRow("name of 65,536 after non-ASCII")
        << "Ïnstance NAME = "_ba + QByteArray(65536, 'a') + ","_ba << true << QString(65536, u'a');
    QTest::newRow("comma a megabyte on")
        << head + QByteArray(1024 * 1024, 'a') + ","_ba << false << QString();
    QTest::newRow("mixed case after spaces")
        << "    Instance nAmE = SRV,x"_ba + later << true << u"SRV"_s;
    QTest::newRow("tab after spaces is a character")
        << "  \tnstance name = TAB,x"_ba + later << true << u"TAB"_s;
    // The first matching line decides. Without a comma it gives no name, and the last line is not
    // tried in its place.
    QTest::newRow("no comma after 17") << "Instance NAME = SRV"_ba + later << false << QString();
    // The line matches but ends at position 13, before a name could start.
    QTest::newRow("short matching line") << "Instance NAME"_ba + later << false << QString();
    QTest::newRow("empty log") << QByteArray() << false << QString();
    QTest::newRow("only line ends") << "\r\n\r\n\r"_ba << false << QString();
    // The length of 8 is given because the literal holds NUL bytes. The CR ends the first line.
    // The second has four characters and then 20 commas, so position 17 is a comma and the name is
    // empty.
    QTest::newRow("binary bytes") << (QByteArray("\0\xff\xfe\r\x80,\n\0", 8) + QByteArray(20, ','))
                                  << true << QString();
}

void ServerDetectionTest::serverNameFromLog()
{
    QFETCH(QByteArray, log);
    QFETCH(bool, found);
    QFETCH(QString, name);

    const std::optional<QString> serverName = morvik::serverNameFromLog(log);
    // Separates no name from an empty one, which a bare string could not.
    QCOMPARE(serverName.has_value(), found);
    if (found)
        QCOMPARE(*serverName, name);
}

void ServerDetectionTest::scanAcrossChunkBoundaries_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("name");

    const QByteArray server = "Instance NAME = SRV,x"_ba;
    const QByteArray last = "1234567890123456LAST,y"_ba; // 22 bytes
    // The filler has chunk - 1 times 'x', so its CR is the last byte of the first chunk and its LF
    // the first of the second. That LF must not open an empty line or shift the next one.
    QTest::newRow("CR ends a chunk, its LF starts the next")
        << filler(chunk + 1) + server << u"SRV"_s;
    // Eleven bytes of the line fit into the first chunk: "Instance NA" ends it and "ME" starts the
    // next.
    QTest::newRow("marker split across chunks") << filler(chunk - 11) + server << u"SRV"_s;
    // The line starts 100 bytes before a boundary, and its name runs on past it. What follows the
    // comma has to be skipped, and the second NAME line must not replace the first match.
    QTest::newRow("matching line longer than a chunk")
        << filler(chunk - 100) + "Instance NAME = "_ba + QByteArray(60000, 's') + ","_ba +
               QByteArray(2 * chunk, 'y') + "\r\nInstance NAME = NO,x"_ba
        << QString(60000, u's');
    QTest::newRow("spaces across chunks before the marker")
        << filler(chunk - 100) + QByteArray(3 * chunk, ' ') + server << u"SRV"_s;
    QTest::newRow("last line split across chunks") << filler(chunk - 5) + last << u"LAST"_s;
    // The filler ends exactly with its chunk, so nothing of the last line has been read when the
    // filler is done.
    QTest::newRow("last line alone in the final chunk") << filler(chunk) + last << u"LAST"_s;
    // 22 is the length of `last`, so the log ends exactly at a boundary. The next row takes 24, to
    // make room for the CR LF.
    QTest::newRow("last line ends the chunk") << filler(chunk - 22) + last << u"LAST"_s;
    QTest::newRow("last line and its CR LF end the chunk")
        << filler(chunk - 24) + last + "\r\n"_ba << u"LAST"_s;
}

void ServerDetectionTest::scanAcrossChunkBoundaries()
{
    QFETCH(QByteArray, log);
    QFETCH(QString, name);

    QCOMPARE(morvik::serverNameFromLog(log), std::optional<QString>(name));
}

void ServerDetectionTest::linesDoNotDependOnChunks_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qsizetype>("headLimit");
    QTest::addColumn<QList<QByteArray>>("lines");

    using Lines = QList<QByteArray>;
    // No line in these rows reaches the default limit, so the rows that use it expect their lines
    // uncut.
    constexpr qsizetype anyLength = morvik::LogLineReader::defaultHeadLimit;
    QTest::newRow("empty") << QByteArray() << anyLength << Lines{};
    QTest::newRow("no line end") << "abc"_ba << anyLength << Lines{"abc"_ba};
    QTest::newRow("CR LF") << "ab\r\ncd\r\n"_ba << anyLength << Lines{"ab"_ba, "cd"_ba};
    QTest::newRow("CR") << "ab\rcd"_ba << anyLength << Lines{"ab"_ba, "cd"_ba};
    // With chunks of 4 bytes the last chunk holds only the LF, and reading it overwrites
    // the chunk that held the last line.
    QTest::newRow("LF alone after the last line") << "abc\r\n"_ba << anyLength << Lines{"abc"_ba};
    QTest::newRow("LF stays") << "ab\ncd\n"_ba << anyLength << Lines{"ab\ncd\n"_ba};
    QTest::newRow("LF after CR LF stays")
        << "ab\r\n\ncd"_ba << anyLength << Lines{"ab"_ba, "\ncd"_ba};
    // The first CR ends an empty line, CR LF a second and the next CR a third. "x" is the fourth
    // line, ended by the end of the data.
    QTest::newRow("empty lines") << "\r\r\n\rx"_ba << anyLength
                                 << Lines{""_ba, ""_ba, ""_ba, "x"_ba};
    QTest::newRow("long and short lines") << "abcdefgh\r\ni\r\njklmnop\r"_ba << anyLength
                                          << Lines{"abcdefgh"_ba, "i"_ba, "jklmnop"_ba};

    // Line ends are found 64 bytes at a time: lines of every length up to past a block put a
    // CR at every place in a block, and CR LF pairs across every block boundary.
    QByteArray everyLength;
    Lines everyLine;
    for (int length = 0; length <= 70; ++length) {
        everyLine.append(QByteArray(length, static_cast<char>('a' + length % 26)));
        // Lengths divisible by 3 end in CR alone and the others in CR LF, so both kinds occur
        // throughout. The content starts with CR, "b" CR LF, "cc" CR LF, "ddd" CR.
        everyLength.append(everyLine.last()).append(length % 3 == 0 ? "\r" : "\r\n");
    }
    QTest::newRow("lines of every length") << everyLength << anyLength << everyLine;

    // A line is given past its leading spaces and no further than the head limit.
    QTest::newRow("leading spaces dropped")
        << "  ab \r\n \r\n   "_ba << anyLength << Lines{"ab "_ba, ""_ba, ""_ba};
    // Leading spaces are dropped before the limit is counted: "  ghijk" with a limit of 3 gives
    // "ghi", not a space more or a letter less.
    QTest::newRow("heads cut at the limit") << "abcdef\r\n  ghijk\r\nx\r\n   "_ba << qsizetype{3}
                                            << Lines{"abc"_ba, "ghi"_ba, "x"_ba, ""_ba};
    // With a limit of 0 each line is still reported, as an empty head, so the number of lines does
    // not depend on the limit.
    QTest::newRow("no head at all") << "ab\r\ncd"_ba << qsizetype{0} << Lines{""_ba, ""_ba};
}

void ServerDetectionTest::linesDoNotDependOnChunks()
{
    QFETCH(QByteArray, content);
    QFETCH(qsizetype, headLimit);
    QFETCH(QList<QByteArray>, lines);

    // Chunks from one byte up: every line end falls on a chunk boundary at least once.
    for (qsizetype chunkSize = 1; chunkSize <= content.size() + 1; ++chunkSize) {
        // Every chunk size gets a new buffer and reader, since reading uses up both. The largest
        // size is one byte more than the content, which then fits into a single chunk.
        QBuffer buffer(&content);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        morvik::LogLineReader reader(buffer, chunkSize, headLimit);
        QList<QByteArray> read;
        // The bytes are copied at each step, because reading on may overwrite the chunk that the
        // line was found in.
        while (reader.next())
            read.append(reader.line().toByteArray());
        QCOMPARE(read, lines);
        // The last line outlives the chunk it was read from.
        const QByteArray lastLine = lines.isEmpty() ? QByteArray() : lines.last();
        QCOMPARE(reader.line().toByteArray(), lastLine);

        // A search that matches nothing passes over every line and ends on the last.
        QBuffer again(&content);
        QVERIFY(again.open(QIODevice::ReadOnly));
        morvik::LogLineReader searcher(again, chunkSize, headLimit);
        // This is the way serverNameFromLog depends on: when no line matches, the last one must
        // still be there to take the name from.
        QVERIFY(!searcher.findLine([](QByteArrayView) { return false; }));
        QCOMPARE(searcher.line().toByteArray(), lastLine);
    }
}

void ServerDetectionTest::scanStopsAtTheFirstMatch()
{
    // The match stands in the first chunk, with more than eight chunks after it that need not be
    // read.
    QByteArray log = "Instance NAME = SRV,x\r\n"_ba;
    log.append(QByteArray(8 * morvik::LogLineReader::defaultChunkSize, 'x'));
    log.append("\r\nInstance NAME = LATER,x\r\n");
    QBuffer buffer(&log);
    QVERIFY(buffer.open(QIODevice::ReadOnly));

    QCOMPARE(morvik::serverNameFromLog(buffer), std::optional<QString>(u"SRV"_s));
    // The buffer's position shows how much was read: no more than one chunk, although the log is
    // over eight times as long.
    QVERIFY(buffer.pos() <= morvik::LogLineReader::defaultChunkSize);
}

void ServerDetectionTest::scanEndsAtItsLimit_data()
{
    QTest::addColumn<qint64>("filler"); // bytes of NUL before the log's lines, a sparse file
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("boxText");

    // The leading CR LF ends the run of NUL bytes, so that the server's line begins at position 1.
    const QByteArray line = "\r\nInstance NAME = SRV,x\r\n"_ba;
    const qint64 limit = morvik::logScanLimit;
    // The last byte of the line end is also the last byte that may be read, so the line is seen
    // whole.
    QTest::newRow("the server's line ends at the limit") << limit - line.size() << line << u"SRV"_s;
    // Moved on by 4 bytes, the comma, the "x" and the CR LF lie past the limit. The marker and SRV
    // are still read, but without a comma there is no name.
    QTest::newRow("the server's line crosses the limit")
        << limit - line.size() + 4 << line << u"as loaded"_s;
    QTest::newRow("the server's line past the limit") << limit << line << u"as loaded"_s;
    // Far too much to read through in a test, so this row also shows that the scan gives up at its
    // limit.
    QTest::newRow("10 GiB without a line end")
        << (qint64{10} << 30) << QByteArray() << u"as loaded"_s;
}

void ServerDetectionTest::scanEndsAtItsLimit()
{
    QFETCH(qint64, filler);
    QFETCH(QByteArray, lines);
    QFETCH(QString, boxText);
    TemporarySystemFolder systemFolder;
    {
        // The block closes the file, which writes out everything, before findserver opens it.
        QFile log(systemFolder.logPath());
        QVERIFY(log.open(QIODevice::WriteOnly));
        QVERIFY(log.resize(filler)); // a hole, which costs no disk
        // resize() leaves the position at the start, so without this the lines would be written
        // before the hole and not after it.
        QVERIFY(log.seek(filler));
        QCOMPARE(log.write(lines), lines.size());
    }

    RecordingMessageBoxes boxes;
    QLineEdit txtservername(u"as loaded"_s);
    morvik::takeAnyLength(txtservername);
    morvik::findserver(txtservername);
    QCOMPARE(txtservername.text(), boxText);
    // Stopping at the limit counts as a log without a name and is not reported to the operator.
    QVERIFY(boxes.shown.isEmpty());

    QFile log(systemFolder.logPath());
    // A second scan, on a device that the test can ask for its position. Unbuffered keeps Qt from
    // reading ahead of the scan.
    QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    morvik::serverNameFromLog(log);
    QVERIFY2(log.pos() <= morvik::logScanLimit, qPrintable(QString::number(log.pos())));
}

void ServerDetectionTest::onlyAsciiLettersUpperCaseToTheMarker()
{
    // The search passes over lines without the bytes of "name" in some case, so no other
    // character may become nothing but N, A, M or E, or nothing at all, when the marker is
    // upper-cased, as a newer Unicode table could make one.
    const auto onlyMarkerLetters = [](const QString& upper) {
        // all_of is true for an empty range, which covers a character that upper-cases to nothing.
        return std::all_of(upper.begin(), upper.end(), [](QChar c) {
            return c == u'N' || c == u'A' || c == u'M' || c == u'E';
        });
    };
    // Goes through every code point above ASCII. For example, 'ß' becomes "SS", and as S is not
    // one of the marker's letters it passes.
    for (char32_t code = 0x80; code <= 0x10ffff; ++code) {
        // Code points above U+FFFF need a surrogate pair. The others fit into one QChar, and so do
        // the lone surrogates that this range includes.
        const QString character = QChar::requiresSurrogates(code)
                                      ? QString::fromUcs4(&code, 1)
                                      : QString(QChar(static_cast<char16_t>(code)));
        if (onlyMarkerLetters(character.toUpper()))
            QFAIL(qPrintable(
                u"U+%1 upper-cases to %2"_s.arg(static_cast<uint>(code), 4, 16, QChar(u'0'))
                    .arg(character.toUpper())));
    }
}

void ServerDetectionTest::unreadableDeviceFails()
{
    FailingDevice device;
    try {
        // A failed read has to throw. Taken for the end of the log, it would lead to a name from
        // whatever line came last.
        morvik::serverNameFromLog(device);
        QFAIL("a failing read went unnoticed");
    } catch (const morvik::FileError& error) {
        QCOMPARE(error.message(), u"Input/output error"_s);
    }
}

void ServerDetectionTest::getwindir_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<QString>("expected");

    QTest::newRow("separator appended") << u"/var/log"_s << true << u"/var/log/"_s;
    QTest::newRow("separator kept") << u"/var/log/"_s << true << u"/var/log/"_s;
    // The root already ends in its separator, and a second one must not be added.
    QTest::newRow("root") << u"/"_s << true << u"/"_s;
    // A separator added to an empty folder would turn it into the root.
    QTest::newRow("empty stays empty") << QString() << true << QString();
    // One separator and 143 letters make 144. The limit applies to the folder as given: the
    // result, with its separator, has 145.
    QTest::newRow("144 characters fit")
        << (u'/' + QString(143, u'a')) << true << (u'/' + QString(143, u'a') + u'/');
    QTest::newRow("145 characters do not fit") << (u'/' + QString(144, u'a')) << false << QString();
    // Counted in the locale's bytes: each 'é' takes two.
    QTest::newRow("144 bytes fit")
        << (u"/a"_s + QString(71, u'é')) << true << (u"/a"_s + QString(71, u'é') + u'/');
    // 2 + 72 x 2 = 146 bytes, but only 74 characters, so a limit counted in characters would let
    // it through.
    QTest::newRow("146 bytes do not fit") << (u"/a"_s + QString(72, u'é')) << false << QString();
}

void ServerDetectionTest::getwindir()
{
    QFETCH(QString, folder);
    QFETCH(bool, fits);
    QFETCH(QString, expected);

    TemporarySystemFolder systemFolder;
    systemFolder.setWindowsDirectory(folder);
    const std::optional<QString> result = morvik::getwindir();
    // No value means that the folder was too long. An empty folder that fits gives an empty string
    // instead.
    QCOMPARE(result.has_value(), fits);
    if (fits)
        QCOMPARE(*result, expected);
}

void ServerDetectionTest::defaultFolderIsVarLog()
{
    // With no folder installed getwindir falls back to its built-in one. Saying so here keeps the
    // test independent of what ran before it.
    morvik::installSystemFolder(nullptr);
    QCOMPARE(morvik::getwindir(), std::optional<QString>(u"/var/log/"_s));
}

void ServerDetectionTest::findserver_data()
{
    QTest::addColumn<LogPlace>("place");
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<bool>("reported");

    // The text in the box before the search. Finding it again shows that findserver left the box
    // alone, neither filled nor emptied.
    const QString loaded = u"as loaded"_s;
    QTest::newRow("name found") << LogPlace::File << "Setup\r\n  Instance NAME = SRV,x\r\n"_ba
                                << u"SRV"_s << false;
    QTest::newRow("empty name found")
        << LogPlace::File << "Instance NAME = ,x"_ba << QString() << false;
    // A log that can be read but names no server changes nothing and brings up no message. The
    // message is for a log that cannot be read.
    QTest::newRow("no name, box kept")
        << LogPlace::File << "Instance NAME = SRV"_ba << loaded << false;
    QTest::newRow("empty log, box kept") << LogPlace::File << QByteArray() << loaded << false;
    QTest::newRow("last line of a log of several chunks")
        << LogPlace::File << filler(3 * chunk + 7) + "1234567890123456LAST,y"_ba << u"LAST"_s
        << false;
    // Every byte value in turn: each line holds bytes 14 to 12 of the next round, never a
    // marker; the last line, bytes 14 to 255, names the server from byte 30 to the comma (44).
    QByteArray everyByte(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        everyByte[i] = static_cast<char>(i);
    // 256 x 400 x 1024 gives 104,857,600 bytes. CR is byte 13, so a line starts at byte 14 and its
    // position 17 is byte 14 + 16 = 30. The LF, byte 10, follows no CR directly and ends nothing.
    QTest::newRow("binary log of 100 MB")
        << LogPlace::File << everyByte.repeated(400 * 1024) << u"\x1e\x1f !\"#$%&'()*+"_s << false;
    const QByteArray longLine(10 * 1024 * 1024, 'x');
    QTest::newRow("one line of 10 MB, no comma") << LogPlace::File << longLine << loaded << false;
    // The comma is far beyond the 65,536 characters that a name may have.
    QTest::newRow("one line of 10 MB, comma at its end: no server's name, box kept")
        << LogPlace::File << longLine + ","_ba << loaded << false;
    // After its two spaces the line has nine digits, NAME at 10 to 13 and three digits, so the
    // name starts at 17. It has the greatest length allowed, and another 10 MB follow its comma.
    QTest::newRow("longest name after a line of 10 MB")
        << LogPlace::File
        << longLine + "\r\n  123456789NAME234"_ba + QByteArray(65536, 'n') + ","_ba + longLine
        << QString(65536, u'n') << false;
    QTest::newRow("missing") << LogPlace::Missing << QByteArray() << loaded << true;
    QTest::newRow("folder at the log's path") << LogPlace::Folder << QByteArray() << loaded << true;
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // does here. The row would hang if findserver waited for that.
    QTest::newRow("pipe at the log's path") << LogPlace::Pipe << QByteArray() << loaded << true;
    // The link leads to a device that gives NUL bytes without end, so it has to be refused for not
    // being a regular file.
    QTest::newRow("endless device at the log's path")
        << LogPlace::Device << QByteArray() << loaded << true;
    QTest::newRow("unreadable") << LogPlace::Unreadable << "Instance NAME = SRV,x"_ba << loaded
                                << true;
}

void ServerDetectionTest::findserver()
{
    QFETCH(LogPlace, place);
    QFETCH(QByteArray, log);
    QFETCH(QString, boxText);
    QFETCH(bool, reported);

    TemporarySystemFolder systemFolder;
    // The system calls below take the path as bytes in the file system's encoding.
    const QByteArray logPath = QFile::encodeName(systemFolder.logPath());
    switch (place) {
    case LogPlace::File:
        systemFolder.writeLog(log);
        break;
    case LogPlace::Missing:
        break;
    case LogPlace::Folder:
        QVERIFY(QDir().mkdir(systemFolder.logPath()));
        break;
    case LogPlace::Pipe:
        QCOMPARE(::mkfifo(logPath.constData(), 0600), 0);
        break;
    case LogPlace::Device:
        QVERIFY(QFile::link(u"/dev/zero"_s, systemFolder.logPath()));
        break;
    case LogPlace::Unreadable:
        systemFolder.writeLog(log);
        // The log holds a valid name, so only the missing permission can keep it from being found.
        QCOMPARE(::chmod(logPath.constData(), 0), 0);
        break;
    }

    RecordingMessageBoxes boxes;
    QLineEdit txtservername(u"as loaded"_s);
    // A QLineEdit takes 32,767 characters by default and would cut the longest name of 65,536.
    morvik::takeAnyLength(txtservername); // as the setup screen's box does
    {
        // Root may read a file of mode 0, so the unreadable row needs an ordinary user. It lasts
        // only for this call, and the checks and the clearing up run as before.
        const OrdinaryUser user(QFileInfo(systemFolder.logPath()).path());
        morvik::findserver(txtservername);
    }

    QCOMPARE(txtservername.text(), boxText);
    // Compares the whole list, so a second message about the same log would fail too.
    QCOMPARE(boxes.texts(), reported ? QStringList{notInstalled} : QStringList{});
    if (reported) {
        QCOMPARE(boxes.shown.first().icon, morvik::MessageIcon::None);
        QCOMPARE(boxes.shown.first().caption, u"Morvik"_s);
    }
}

void ServerDetectionTest::findserverReadsTheDoubledSeparatorPath()
{
    // The folder given with and without its trailing separator finds the same log.
    TemporarySystemFolder systemFolder;
    systemFolder.writeLog("Instance NAME = SRV,x"_ba);
    const QString folder = systemFolder.windowsDirectory();
    for (const QString& given : {folder, folder + u'/'}) {
        systemFolder.setWindowsDirectory(given);
        // New boxes and a new, empty text box for each spelling, so the second round cannot pass
        // on what the first one found.
        RecordingMessageBoxes boxes;
        QLineEdit txtservername;
        morvik::findserver(txtservername);
        QCOMPARE(txtservername.text(), u"SRV"_s);
        QVERIFY(boxes.shown.isEmpty());
    }
}

QTEST_MAIN(ServerDetectionTest)
#include "tst_serverdetection.moc"
