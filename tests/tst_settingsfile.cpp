/*
 * Checks how the three-line settings file (server, user, password) is read, parsed and written,
 * with a Qt Test class whose slots mostly run over data tables. Each run of a slot works on its
 * own temporary user files: it plants bytes or an obstacle there, calls the morvik functions, and
 * compares the returned settings, the bytes on disk, the file modes or the error text. Reading
 * gives an empty optional when three lines cannot be had and throws on invalid UTF-8, while a
 * write that cannot be done must throw and leave the earlier content alone. The last test starts
 * two writer processes and reads the file while they run.
 */
#include "Errors.h"
#include "FileSizeLimit.h"
#include "OrdinaryUser.h"
#include "PasswordProtection.h"
#include "PermissiveUmask.h"
#include "SettingsFile.h"
#include "TemporaryUserFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using morvik::ConnectionSettings;
using morvik::DatabaseError;
using morvik::test::FileSizeLimit;
using morvik::test::OrdinaryUser;
using morvik::test::PermissiveUmask;
using morvik::test::TemporaryUserFiles;

namespace {

// Selects what stands in the way in failedWriteLeavesFileAsItWas. A new value needs a row in its
// data table and a case in its switch.
enum class Obstacle {
    ReadOnlyFile,
    ReadOnlyFolder,
    FileInPlaceOfFolder,
    FolderInPlaceOfFile,
    KeyCannotBeCreated,
    DiskFull,
    CarriageReturnInServer,
    CarriageReturnInUser,
};

// Gives the permission bits together with set-user-ID, set-group-ID and sticky, so a stray special
// bit also fails a comparison. A path that cannot be examined gives 0, which matches none of the
// modes expected here.
unsigned modeOf(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// QVERIFY2 returns only from this helper: after a failed chmod the test is marked as failed, but
// the calling function goes on.
void setMode(const QString& path, unsigned mode)
{
    QVERIFY2(::chmod(QFile::encodeName(path).constData(), mode) == 0, qPrintable(path));
}

} // namespace

// Lets the enum be a column type for addColumn and QFETCH, which pass values by meta-type. The
// macro specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Obstacle)

class SettingsFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init before every data row, not just once per slot, so no row sees the files
    // or the key left by another.
    void init() { m_files.emplace(); }
    // Runs after a failed row too, so the temporary files go away before the next init.
    void cleanup() { m_files.reset(); }

    // Qt Test pairs the slots by name: the one ending in _data fills the table, then the other
    // runs once per row. Renaming one without the other breaks the pair.
    void readsThreeLines_data();
    void readsThreeLines();
    void invalidUtf8IsReported_data();
    void invalidUtf8IsReported();
    void unreadableFileGivesNothing_data();
    void unreadableFileGivesNothing();
    void readingStopsAfterTheThirdLine_data();
    void readingStopsAfterTheThirdLine();

    void writesThreeCrLfLines_data();
    void writesThreeCrLfLines();
    void writtenFileAndNewFoldersArePrivate_data();
    void writtenFileAndNewFoldersArePrivate();
    void rewriteReplacesTheOldLines();
    void failedWriteLeavesFileAsItWas_data();
    void failedWriteLeavesFileAsItWas();
    void concurrentWritersNeverMix();

private:
    // Valid only between init and cleanup, because it dereferences the optional without a check.
    const TemporaryUserFiles& files() const { return *m_files; }
    QString settingsFolder() const { return QFileInfo(files().settingsFile()).path(); }

    // An optional, so that the object can be built and destroyed around each row while the test
    // object itself lives on.
    std::optional<TemporaryUserFiles> m_files;
};

// A row with delivered set to false expects no settings at all; its three value columns are then
// left unchecked.
void SettingsFileTest::readsThreeLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    QTest::newRow("CR LF") << "srv\r\nsa\r\npw\r\n"_ba << true << u"srv"_s << u"sa"_s << u"pw"_s;
    // The carriage return is what ends a line; a line feed straight after it belongs to the
    // terminator but is not required.
    QTest::newRow("CR only") << "srv\rsa\rpw\r"_ba << true << u"srv"_s << u"sa"_s << u"pw"_s;
    QTest::newRow("no final terminator")
        << "srv\r\nsa\r\npw"_ba << true << u"srv"_s << u"sa"_s << u"pw"_s;
    QTest::newRow("four lines: first three taken")
        << "srv\r\nsa\r\npw\r\nother\r\n"_ba << true << u"srv"_s << u"sa"_s << u"pw"_s;
    QTest::newRow("empty lines") << "\r\n\r\n\r\n"_ba << true << QString() << QString()
                                 << QString();
    QTest::newRow("empty third line")
        << "a\r\nb\r\n\r\n"_ba << true << u"a"_s << u"b"_s << QString();
    QTest::newRow("spaces kept") << "  srv \r\n sa  \r\n p w \r\n"_ba << true << u"  srv "_s
                                 << u" sa  "_s << u" p w "_s;
    // Only one line feed is taken with a carriage return. After "s\nrv" the bytes are CR LF LF, so
    // the second LF becomes the first character of the user name.
    QTest::newRow("LF alone stays in the value")
        << "s\nrv\r\n\nsa\r\npw\r\n"_ba << true << u"s\nrv"_s << u"\nsa"_s << u"pw"_s;
    QTest::newRow("UTF-8 text") << "s\xc3\xa9rveur\r\nb\xc3\xa9la\r\npw\r\n"_ba << true
                                << u"s\u00e9rveur"_s << u"b\u00e9la"_s << u"pw"_s;
    QTest::newRow("plain-text password")
        << "srv\r\nsa\r\nhunter2\r\n"_ba << true << u"srv"_s << u"sa"_s << u"hunter2"_s;
    // 48 bytes encode to 64 Base64 characters without padding. The text is well-formed Base64 but
    // was not made by protectPassword, so it has to come back unchanged as a plain password.
    const QString unsealable = QString::fromLatin1(QByteArray(48, 'Z').toBase64());
    QTest::newRow("Base64 password line that does not open")
        << "srv\r\nsa\r\n"_ba + unsealable.toLatin1() + "\r\n"_ba << true << u"srv"_s << u"sa"_s
        << unsealable;

    // Control characters are values like any other, NULs included; what follows the third
    // line is not even decoded.
    QTest::newRow("control characters") << "\0\x01\x1b\r\n\x7f\0\r\n\x02\r\n\xfe\xff"_ba << true
                                        << u"\0\x01\x1b"_s << QString(u"\x7f\0"_s) << u"\x02"_s;
    const QByteArray longLine(10 * 1024 * 1024, 'x');
    // Longer than the head that is read: as a file that cannot be read.
    QTest::newRow("first line of 10 MB")
        << longLine + "\r\nsa\r\npw\r\n"_ba << false << QString() << QString() << QString();
    QTest::newRow("one line of 10 MB") << longLine << false << QString() << QString() << QString();
    // The first line and its lone CR fill bytes 0 to 4095, and the 4096 b's fill 4096 to 8191, so
    // one terminator ends exactly on a 4096-byte boundary and the next starts on one. The byte
    // after the lone CR is a value byte and must not be lost.
    QTest::newRow("chunk-sized lines")
        << QByteArray(4095, 'a') + "\r"_ba + QByteArray(4096, 'b') + "\r\n\r\n"_ba << true
        << QString(4095, u'a') << QString(4096, u'b') << QString();

    // Without a carriage return the whole content is one line, and three are needed.
    QTest::newRow("LF only: one long first line")
        << "srv\nsa\npw\n"_ba << false << QString() << QString() << QString();
    // Nothing follows the second terminator, and that does not count as an empty third line. An
    // empty password needs a terminator of its own, as in the "empty third line" row.
    QTest::newRow("two lines") << "a\r\nb\r\n"_ba << false << QString() << QString() << QString();
    QTest::newRow("one line") << "a\r\n"_ba << false << QString() << QString() << QString();
    QTest::newRow("empty file") << QByteArray() << false << QString() << QString() << QString();
}

void SettingsFileTest::readsThreeLines()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, delivered);
    QFETCH(QString, server);
    QFETCH(QString, user);
    QFETCH(QString, password);

    // With a key in place, a Base64 line is refused by its seal, not for want of a key.
    morvik::protectPassword(u"unused"_s);
    files().writeSettingsBytes(content);

    const std::optional<ConnectionSettings> settings = morvik::readSettingsFile();
    // Compared first because QCOMPARE leaves the function on a mismatch, so the optional is
    // dereferenced below only when it holds a value.
    QCOMPARE(settings.has_value(), delivered);
    if (delivered)
        QCOMPARE(*settings, (ConnectionSettings{server, user, password}));
}

// The line column counts from 1 and names the first line whose bytes do not decode.
void SettingsFileTest::invalidUtf8IsReported_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("line");

    // 0xE4 opens a three-byte sequence, but a plain "s" follows instead of a continuation byte.
    QTest::newRow("Latin-1 password") << "srv\r\nsa\r\np\xe4ss\r\n"_ba << 3;
    QTest::newRow("Latin-1 server name") << "s\xe9rveur\r\nsa\r\npw\r\n"_ba << 1;
    // C0 AF would spell "/" (U+002F) in two bytes where one is enough, which UTF-8 forbids.
    QTest::newRow("overlong form") << "srv\r\n\xc0\xaf\r\npw\r\n"_ba << 2;
    // ED A0 80 would decode to U+D800, a surrogate that has no place in UTF-8.
    QTest::newRow("surrogate") << "\xed\xa0\x80\r\nsa\r\npw\r\n"_ba << 1;
    // F4 90 80 80 would decode to U+110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF") << "srv\r\nsa\r\n\xf4\x90\x80\x80\r\n"_ba << 3;
    QTest::newRow("sequence cut off by the line end") << "srv\xc3\r\nsa\r\npw\r\n"_ba << 1;
    QTest::newRow("sequence cut off by the end of the file") << "srv\r\nsa\r\npw\xe2\x82"_ba << 3;
    QTest::newRow("two bad lines: the first is named") << "srv\r\ns\xe4\r\np\xe4\r\n"_ba << 2;
}

void SettingsFileTest::invalidUtf8IsReported()
{
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    const QString expected = u"The settings file is not valid UTF-8 (line %1)."_s.arg(line);
    files().writeSettingsBytes(content);

    // The same bytes go through the file and straight into the parser, and both ways must give the
    // same message.
    for (const bool fromFile : {true, false}) {
        // Stays empty when nothing is thrown, so a missing exception fails the comparison below.
        QString message;
        try {
            if (fromFile)
                morvik::readSettingsFile();
            else
                morvik::parseSettingsLines(content);
        } catch (const morvik::FileError& error) {
            message = error.message();
        }
        QCOMPARE(message, expected);
    }
}

// The null string of the first row matches none of the obstacles, so that run leaves the path
// without a file.
void SettingsFileTest::unreadableFileGivesNothing_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("missing file") << QString();
    QTest::newRow("folder in place of the file") << u"folder"_s;
    QTest::newRow("file in place of its folder") << u"file in place of folder"_s;
    QTest::newRow("pipe in place of the file") << u"pipe"_s;
    QTest::newRow("endless device in place of the file") << u"device"_s;
}

void SettingsFileTest::unreadableFileGivesNothing()
{
    QFETCH(QString, obstacle);
    // mkpath makes the settings path itself a folder, along with its missing parents.
    if (obstacle == u"folder")
        QVERIFY(QDir().mkpath(files().settingsFile()));
    if (obstacle == u"file in place of folder") {
        // Only the parent of the settings folder is created, so that a plain file can take the
        // folder's own name.
        QVERIFY(QDir().mkpath(QFileInfo(settingsFolder()).path()));
        QFile blocker(settingsFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    if (obstacle == u"pipe" || obstacle == u"device")
        QVERIFY(QDir().mkpath(settingsFolder()));
    if (obstacle == u"pipe") // opening it would wait for a writer for ever
        QCOMPARE(::mkfifo(QFile::encodeName(files().settingsFile()).constData(), 0600), 0);
    if (obstacle == u"device") // reading it would never end
        QVERIFY(QFile::link(u"/dev/zero"_s, files().settingsFile()));
    // All these cases give an empty optional and no exception, unlike content that is not valid
    // UTF-8.
    QCOMPARE(morvik::readSettingsFile(), std::nullopt);
}

// Each start is followed by endless "x" bytes. settingsRead tells whether the third terminator
// lies within the first settingsHeadLimit bytes.
void SettingsFileTest::readingStopsAfterTheThirdLine_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<bool>("settingsRead");

    const qsizetype limit = morvik::settingsHeadLimit;
    // These are 9 bytes, so limit - 9 letters before them put the last CR on the final byte of the
    // head. One letter more pushes it just outside, and nothing may be delivered.
    const QByteArray rest = "\r\nsa\r\npw\r"_ba;
    QTest::newRow("three short lines") << "srv\r\nsa\r\npw\r"_ba << true;
    QTest::newRow("three lines as long as the head may be")
        << QByteArray(limit - rest.size(), 's') + rest << true;
    QTest::newRow("one byte longer") << QByteArray(limit - rest.size() + 1, 's') + rest << false;
    QTest::newRow("no line end at all") << QByteArray() << false;
}

void SettingsFileTest::readingStopsAfterTheThirdLine()
{
    // Data that goes on after its start for longer than anything should read of it.
    class EndlessData final : public QIODevice {
    public:
        explicit EndlessData(QByteArray start)
            : m_start(std::move(start))
        {
            open(QIODevice::ReadOnly | QIODevice::Unbuffered); // no read-ahead
        }
        // A sequential device has no size to ask for and cannot seek, so the reader has to find
        // its stopping point from the bytes alone.
        bool isSequential() const override { return true; }
        qint64 given() const { return m_given; }

    protected:
        qint64 readData(char* data, qint64 maxSize) override
        {
            // Reports no more data after 256 MiB, so a reader without a limit ends in a failed
            // check instead of hanging the test.
            if (m_given >= endless)
                return 0;
            // The part of the start still to be given, at most maxSize. With a start of 12 bytes
            // and a first request for 4096, 12 come from the start and 4084 are "x"; on the next
            // call 12 - 4096 is negative and is clamped to 0.
            const qint64 fromStart = std::clamp<qint64>(m_start.size() - m_given, 0, maxSize);
            std::memcpy(data, m_start.constData() + m_given, static_cast<size_t>(fromStart));
            std::memset(data + fromStart, 'x', static_cast<size_t>(maxSize - fromStart));
            // Counts every byte handed out, which is what the test later holds against the limit.
            m_given += maxSize;
            return maxSize;
        }
        qint64 writeData(const char*, qint64) override { return -1; }

    private:
        const qint64 endless = qint64{256} << 20;
        QByteArray m_start;
        qint64 m_given = 0;
    };

    QFETCH(QByteArray, start);
    QFETCH(bool, settingsRead);
    EndlessData data(start);
    const std::optional<ConnectionSettings> settings = morvik::readSettingsLines(data);
    if (settingsRead) {
        QVERIFY(settings);
        // The server name is not compared, as its length differs from row to row; the two short
        // lines after it show that the splitting was right.
        QCOMPARE(settings->user, u"sa"_s);
        QCOMPARE(settings->password, u"pw"_s);
    } else {
        QCOMPARE(settings, std::nullopt);
    }
    // Checked for both outcomes: a reader may overshoot the head by up to 4096 bytes, but giving
    // up must not cost more reading than succeeding.
    QVERIFY2(data.given() <= morvik::settingsHeadLimit + 4096,
             qPrintable(u"%1 bytes read"_s.arg(data.given())));
}

// The table fixes the bytes of the first two lines only. The password line is stored in protected
// form, so the test checks it by recovering the password.
void SettingsFileTest::writesThreeCrLfLines_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("firstTwoLines");

    QTest::newRow("typical") << u"srv\\inst"_s << u"sa"_s << u"secret"_s
                             << "srv\\inst\r\nsa\r\n"_ba;
    QTest::newRow("spaces kept") << u" srv  "_s << u"  sa "_s << u" pw "_s
                                 << " srv  \r\n  sa \r\n"_ba;
    // An empty password is protected as well: the test requires a third line that is not empty.
    QTest::newRow("empty values") << QString() << QString() << QString() << "\r\n\r\n"_ba;
    QTest::newRow("UTF-8 text") << u"s\u00e9rveur"_s << u"b\u00e9la"_s << u"p\u00e4ss \u20ac"_s
                                << "s\xc3\xa9rveur\r\nb\xc3\xa9la\r\n"_ba;
    QTest::newRow("LF in a value") << u"a\nb"_s << u"c\n"_s << u"d\ne"_s << "a\nb\r\nc\n\r\n"_ba;
    // U+FEFF at the start of a value is data. It must be written as EF BB BF and must not be
    // dropped as a byte order mark when read back.
    QTest::newRow("leading U+FEFF") << u"\ufeffsrv"_s << u"\ufeffsa"_s << u"\ufeffpw"_s
                                    << "\xef\xbb\xbfsrv\r\n\xef\xbb\xbfsa\r\n"_ba;
}

void SettingsFileTest::writesThreeCrLfLines()
{
    QFETCH(QString, server);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, firstTwoLines);
    const ConnectionSettings settings{server, user, password};

    morvik::writeSettingsFile(settings);

    const QByteArray content = files().settingsBytes();
    QVERIFY2(content.startsWith(firstTwoLines), content.constData());
    QVERIFY2(content.endsWith("\r\n"), content.constData());
    // Cuts off the two known lines and the final CR LF. In the "typical" row the first two lines
    // take 10 + 4 = 14 bytes, so the password line starts at offset 14. The startsWith check above
    // guarantees that sliced stays within the content.
    const QByteArray passwordLine = content.sliced(firstTwoLines.size()).chopped(2);
    QVERIFY(!passwordLine.isEmpty());
    // By default Qt skips characters that are not Base64; with this option a single stray one
    // makes the result false.
    QVERIFY2(QByteArray::fromBase64Encoding(passwordLine, QByteArray::AbortOnBase64DecodingErrors),
             passwordLine.constData());
    QCOMPARE(morvik::recoverPassword(QString::fromLatin1(passwordLine)), password);
    QCOMPARE(morvik::readSettingsFile(), settings);
}

void SettingsFileTest::writtenFileAndNewFoldersArePrivate_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("new file") << false;
    QTest::newRow("existing 0644 file") << true;
}

void SettingsFileTest::writtenFileAndNewFoldersArePrivate()
{
    QFETCH(bool, fileExists);
    // Has to live until the write is over: the private modes must come from the writer itself, not
    // from a strict umask in the environment.
    const PermissiveUmask umask;
    if (fileExists) {
        files().writeSettingsBytes("old\r\nold\r\nold\r\n"_ba);
        setMode(files().settingsFile(), 0644);
    }

    morvik::writeSettingsFile({u"srv"_s, u"sa"_s, u"pw"_s});

    // Holds for both rows, so an existing 0644 file must be tightened and not keep its old mode.
    QCOMPARE(modeOf(files().settingsFile()), 0600u);
    // With an existing file the folders were made by the test's own helper, so their modes say
    // nothing about the writer.
    if (!fileExists) {
        QCOMPARE(modeOf(settingsFolder()), 0700u);
        QCOMPARE(modeOf(QFileInfo(settingsFolder()).path()), 0700u);
    }
}

// Writes twice, first over four foreign lines and then over its own output, to show that each
// write replaces the whole content.
void SettingsFileTest::rewriteReplacesTheOldLines()
{
    files().writeSettingsBytes("old1\r\nold2\r\nold3\r\nold4\r\n"_ba);
    morvik::writeSettingsFile({u"first"_s, u"a"_s, u"b"_s});
    const ConnectionSettings latest{u"second"_s, u"c"_s, u"d"_s};

    morvik::writeSettingsFile(latest);

    const QByteArray content = files().settingsBytes();
    QVERIFY2(content.startsWith("second\r\nc\r\n"), content.constData());
    // Exactly three terminators: a fourth would mean that a remainder of the longer old content,
    // or of the first write, is still there.
    QCOMPARE(content.count("\r\n"), 3);
    QCOMPARE(morvik::readSettingsFile(), latest);
}

// The reason column is a fragment that the error message must contain, either a system error text
// or the writer's own wording.
void SettingsFileTest::failedWriteLeavesFileAsItWas_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::addColumn<QString>("reason");

    QTest::newRow("read-only file") << Obstacle::ReadOnlyFile << u"Permission denied"_s;
    QTest::newRow("read-only folder") << Obstacle::ReadOnlyFolder << u"Permission denied"_s;
    QTest::newRow("file in place of the folder")
        << Obstacle::FileInPlaceOfFolder << u"Not a directory"_s;
    QTest::newRow("folder in place of the file")
        << Obstacle::FolderInPlaceOfFile << u"not a regular file"_s;
    QTest::newRow("key cannot be created") << Obstacle::KeyCannotBeCreated << u"key"_s;
    // The full disk is imitated by a limit on file size, hence the system text for a file that is
    // too large and not the one for a lack of space.
    QTest::newRow("disk full") << Obstacle::DiskFull << u"File too large"_s;
    QTest::newRow("carriage return in the server name")
        << Obstacle::CarriageReturnInServer << u"carriage return"_s;
    QTest::newRow("carriage return in the user name")
        << Obstacle::CarriageReturnInUser << u"carriage return"_s;
}

void SettingsFileTest::failedWriteLeavesFileAsItWas()
{
    QFETCH(Obstacle, obstacle);
    QFETCH(QString, reason);
    // A distinctive value, so that finding it in the error message can only mean that the password
    // leaked into it.
    const QString password = u"Pa55-unique-w0rd"_s;
    ConnectionSettings settings{u"srv"_s, u"sa"_s, password};
    const QByteArray before = "old1\r\nold2\r\nold3\r\n"_ba;
    // In the two excluded cases the settings path cannot hold a regular file, so there is no
    // earlier content to keep.
    if (obstacle != Obstacle::FileInPlaceOfFolder && obstacle != Obstacle::FolderInPlaceOfFile)
        files().writeSettingsBytes(before);

    // The key exists already, so that only the settings file meets the full disk.
    if (obstacle == Obstacle::DiskFull)
        morvik::protectPassword(password);

    QString blocker;
    switch (obstacle) {
    case Obstacle::ReadOnlyFile:
        // Replacing a file by rename needs write permission on the folder only, so this row also
        // pins down that a read-only file is refused whatever way the writer takes.
        setMode(files().settingsFile(), 0400);
        break;
    case Obstacle::ReadOnlyFolder:
        // The folder can still be listed and entered, but no entry can be created, renamed or
        // removed in it.
        setMode(settingsFolder(), 0500);
        break;
    case Obstacle::FileInPlaceOfFolder:
        blocker = settingsFolder();
        break;
    case Obstacle::FolderInPlaceOfFile:
        QVERIFY(QDir().mkpath(files().settingsFile()));
        break;
    case Obstacle::KeyCannotBeCreated:
        // A plain file will stand where the key's folder belongs, so protecting the password fails
        // while the settings path itself is usable.
        blocker = QFileInfo(files().keyFile()).path();
        break;
    case Obstacle::DiskFull:
        break;
    case Obstacle::CarriageReturnInServer:
        settings.server = u"srv\rsa"_s;
        break;
    case Obstacle::CarriageReturnInUser:
        // Written as it is, "sa\r" and its terminator would give CR CR LF, which reads as "sa" and
        // an empty line. The password would move to the fourth line and be lost.
        settings.user = u"sa\r"_s;
        break;
    }
    // Shared by the two cases that set blocker: the parent is made first, then an empty file takes
    // the name of the folder.
    if (!blocker.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(blocker).path()));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Put the modes back in every case, so the temporary folder can be removed.
    const auto restoreModes = qScopeGuard([&] {
        // Only the folder needs this: deleting a file depends on the write permission of its
        // folder, not on the mode of the file. The guard also runs when a check below returns
        // early.
        if (obstacle == Obstacle::ReadOnlyFolder)
            setMode(settingsFolder(), 0700);
    });

    QString message;
    {
        // Modes 0400 and 0500 would not stop root, so the write runs as an ordinary user. The
        // inner block ends both this and the size limit before the results are checked.
        const OrdinaryUser user(files().folder());
        std::optional<FileSizeLimit> fullDisk;
        if (obstacle == Obstacle::DiskFull)
            fullDisk.emplace(16); // less than the three lines
        try {
            morvik::writeSettingsFile(settings);
        } catch (const morvik::FileError& error) {
            message = error.message();
        }
    }
    // An empty message means that no FileError was caught, so the failed write went unnoticed.
    QVERIFY2(!message.isEmpty(), "the write was reported as a success");
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY2(!message.contains(password), qPrintable(message));
    QVERIFY2(message.contains(files().settingsFile()), qPrintable(message));

    if (obstacle == Obstacle::FolderInPlaceOfFile)
        QVERIFY(QFileInfo(files().settingsFile()).isDir());
    else if (obstacle == Obstacle::FileInPlaceOfFolder)
        QVERIFY(QFileInfo(blocker).isFile());
    else
        QCOMPARE(files().settingsBytes(), before);
    // The listing may hold the settings entry alone, so a failed write must not leave a working
    // file next to it. The condition leaves out the case where the folder is a plain file.
    if (QFileInfo(settingsFolder()).isDir())
        QCOMPARE(QDir(settingsFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{QFileInfo(files().settingsFile()).fileName()});
}

void SettingsFileTest::concurrentWritersNeverMix()
{
    // Two applications saving at once, both from before there is any key: whatever is read
    // at any moment is three whole lines of one of them, with a password that opens.
    constexpr int writes = 300;
    // If a check below returns early, the QProcess destructors kill the writers that are still
    // running.
    std::array<QProcess, 2> writers;
    const QStringList tags{u"A"_s, u"B"_s};
    for (std::size_t i = 0; i < writers.size(); ++i) {
        writers[i].setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Each writer gets the settings path, the key path, its own tag and the number of writes.
        // Both share the two paths, so they compete for creating the key as well as the file.
        writers[i].start(QStringLiteral(MORVIK_SETTINGS_WRITER),
                         {files().settingsFile(), files().keyFile(),
                          tags.at(static_cast<qsizetype>(i)), QString::number(writes)});
    }
    // start() returns before the program runs; without this wait a writer that cannot be launched
    // would be harder to tell from one that failed later.
    for (QProcess& writer : writers)
        QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));

    int reads = 0;
    QSet<QString> seen;
    const auto running = [&] {
        return std::any_of(writers.begin(), writers.end(), [](const QProcess& writer) {
            return writer.state() != QProcess::NotRunning;
        });
    };
    while (running()) {
        const QByteArray content = files().settingsBytes();
        // No event loop runs here, so this call with a zero timeout is what lets QProcess notice
        // an exit and update state(). Without it the loop would not end.
        for (QProcess& writer : writers)
            writer.waitForFinished(0);
        if (content.isEmpty())
            continue; // not written yet
        ++reads;
        const QList<QByteArray> lines = content.split('\n');
        // Three lines that each end in LF split into three parts and an empty fourth one.
        QCOMPARE(lines.size(), 4);
        QVERIFY2(content.endsWith("\r\n") && content.count("\r\n") == 3, content.constData());
        // The first line is seven characters, the tag and a CR. chopped(1) drops the CR and mid(7)
        // leaves the tag, which then decides what the other two lines must hold.
        const QString tag = QString::fromLatin1(lines.at(0)).chopped(1).mid(7);
        QVERIFY2(tags.contains(tag), content.constData());
        QCOMPARE(lines.at(1), "user-"_ba + tag.toLatin1() + "\r");
        // Opens only if both writers ended up with the same key, although neither found one at the
        // start. It also ties the password to the writer of the first line.
        QCOMPARE(morvik::recoverPassword(QString::fromLatin1(lines.at(2).chopped(1))),
                 u"password-"_s + tag);
        seen.insert(tag);
    }
    for (QProcess& writer : writers) {
        QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(writer.exitCode(), 0);
    }
    // Guards against a loop that never saw any content and so checked nothing.
    QVERIFY(reads > 0);
    const std::optional<ConnectionSettings> last = morvik::readSettingsFile();
    QVERIFY(last);
    // Either writer may have been the last one; what counts is that the server name and the
    // password carry the same tag.
    QVERIFY(tags.contains(last->server.mid(7)));
    QCOMPARE(last->password, u"password-"_s + last->server.mid(7));
    QCOMPARE(QDir(settingsFolder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{QFileInfo(files().settingsFile()).fileName()});
}

// Supplies a main() with a QCoreApplication, which is enough for files and processes and needs no
// display.
QTEST_GUILESS_MAIN(SettingsFileTest)
#include "tst_settingsfile.moc"
