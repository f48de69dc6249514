/*
 * Exercises the round trip from a password to one line of Base64 text and back, and the handling
 * of the key file behind it. A first protectPassword call creates the key, so tests that need a
 * sealed line or a key on disk make that call before they tamper with either. The two functions
 * answer trouble differently: recoverPassword hands the line back unchanged as plain text, while
 * protectPassword throws a FileError. Tests therefore compare a recovered line with itself to
 * prove that nothing was opened.
 */
#include "Errors.h"
#include "FileBytes.h"
#include "OrdinaryUser.h"
#include "PasswordProtection.h"
#include "PermissiveUmask.h"
#include "TemporaryUserFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <latch>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using morvik::DatabaseError;
using morvik::protectPassword;
using morvik::recoverPassword;
using morvik::test::fileBytes;
using morvik::test::PermissiveUmask;
using morvik::test::TemporaryUserFiles;
using morvik::test::writeFileBytes;

namespace {

// Sizes of libsodium's secretbox: the nonce in front, the authentication tag after it.
constexpr qsizetype nonceSize = 24;
// In a decoded line the tag fills bytes 24 to 39 and the sealed password starts at byte 40, so the
// decoded length is 40 plus the password's UTF-8 length.
constexpr qsizetype tagSize = 16;
constexpr qsizetype keySize = 32;

// A failed stat gives 0, which no caller expects as a mode, so a missing file fails the
// comparison. The mask drops the file type but keeps the set-user-ID, set-group-ID and sticky
// bits, so a stray one of these shows up too.
unsigned modeOf(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

QByteArray decoded(const QString& line)
{
    return QByteArray::fromBase64(line.toLatin1());
}

QString encoded(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

class PasswordProtectionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before every test function and again for every data row, so no row sees a
    // key left by another. cleanup() runs after a failed or skipped row too.
    void init() { m_files.emplace(); }
    void cleanup() { m_files.reset(); }

    void recoversWhatWasProtected_data();
    void recoversWhatWasProtected();
    void protectionsOfOnePasswordDiffer();
    void lineIsPaddedOneLineBase64_data();
    void lineIsPaddedOneLineBase64();

    void unsealableLineIsPlainText_data();
    void unsealableLineIsPlainText();
    void tamperedLineIsPlainText_data();
    void tamperedLineIsPlainText();
    void lineSealedUnderAnotherKeyIsPlainText();
    void withoutKeyLineIsPlainTextAndNoKeyIsMade();

    void keyIsPrivateAndMadeOnce();
    void concurrentFirstProtectionsShareOneKey();
    void unusableKeyIsKept_data();
    void unusableKeyIsKept();
    void keyOthersCouldReadIsMadePrivate_data();
    void keyOthersCouldReadIsMadePrivate();
    void keyThatIsNotTheUsersOwnIsNotUsed_data();
    void keyThatIsNotTheUsersOwnIsNotUsed();
    void keyOfAnotherUserIsRefusedForWhoseItIs();
    void linkAtTheKeyFileIsRefused_data();
    void linkAtTheKeyFileIsRefused();
    void staleKeyCopiesAreRemoved_data();
    void staleKeyCopiesAreRemoved();

private:
    const TemporaryUserFiles& files() const { return *m_files; }
    QString keyFile() const { return files().keyFile(); }

    std::optional<TemporaryUserFiles> m_files;
};

void PasswordProtectionTest::recoversWhatWasProtected_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("empty") << QString();
    QTest::newRow("ascii") << u"secret"_s;
    QTest::newRow("spaces") << u"  two words  "_s;
    QTest::newRow("non-ASCII") << u"p\u00e4ssw\u00f6rd \u20ac \u65e5\u672c"_s;
    QTest::newRow("looks like Base64 itself") << u"aGVsbG8="_s;
    // Some UTF-8 decoders take a leading U+FEFF for a byte order mark and drop it, which would
    // silently shorten this password by one character.
    QTest::newRow("leading U+FEFF") << u"\ufeffsecret"_s;
    QTest::newRow("long") << QString(2000, u'x');
}

void PasswordProtectionTest::recoversWhatWasProtected()
{
    QFETCH(QString, password);
    const QString line = protectPassword(password);
    QVERIFY(line != password);
    QCOMPARE(recoverPassword(line), password);
}

void PasswordProtectionTest::protectionsOfOnePasswordDiffer()
{
    const QString first = protectPassword(u"secret"_s);
    const QString second = protectPassword(u"secret"_s);
    QVERIFY(first != second);
    // Different lines alone would not be enough: a nonce repeated under one key exposes how two
    // passwords relate, so the first 24 bytes are compared on their own.
    QVERIFY(decoded(first).left(nonceSize) != decoded(second).left(nonceSize));
    QCOMPARE(recoverPassword(first), u"secret"_s);
    QCOMPARE(recoverPassword(second), u"secret"_s);
}

void PasswordProtectionTest::lineIsPaddedOneLineBase64_data()
{
    QTest::addColumn<QString>("password");
    // Three lengths, three different paddings of the 40 + n sealed bytes.
    QTest::newRow("0 bytes") << QString();
    // One byte makes 41 sealed bytes, two over a multiple of three, hence one padding sign. The
    // empty password gives 40 bytes and two signs, two bytes give 42 and none.
    QTest::newRow("1 byte") << u"a"_s;
    QTest::newRow("2 bytes") << u"ab"_s;
    // Each character takes two bytes in UTF-8, so the sealed length is 44, not 42.
    QTest::newRow("2 characters, 4 bytes") << u"\u00e4\u00f6"_s;
}

void PasswordProtectionTest::lineIsPaddedOneLineBase64()
{
    QFETCH(QString, password);
    const QString line = protectPassword(password);

    static const QRegularExpression paddedBase64(
        QRegularExpression::anchoredPattern(u"[A-Za-z0-9+/]*={0,2}"_s));
    QVERIFY2(paddedBase64.match(line).hasMatch(), qPrintable(line));
    QCOMPARE(line.size() % 4, 0);
    const QByteArray::FromBase64Result strict =
        QByteArray::fromBase64Encoding(line.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(strict);
    QCOMPARE((*strict).size(), nonceSize + tagSize + password.toUtf8().size());
    // Encoding the decoded bytes again must give the same text, which rules out set bits in the
    // unused part of the last character before the padding.
    QCOMPARE(encoded(*strict), line);
}

void PasswordProtectionTest::unsealableLineIsPlainText_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("word that decodes as Base64") << u"hunter2"_s;
    QTest::newRow("not Base64") << u"abc$"_s;
    QTest::newRow("spaces") << u"pass word"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("beyond Latin-1") << u"AAAA\u20ac"_s;
    // Thirty-nine bytes encode to 52 characters without padding: well-formed Base64, but too short
    // to hold nonce and tag. The next row has exactly 40 bytes, so its length is possible and the
    // tag has to turn it down.
    QTest::newRow("one byte short of nonce and tag")
        << encoded(QByteArray(nonceSize + tagSize - 1, 'A'));
    QTest::newRow("nonce and tag of an empty password, forged")
        << encoded(QByteArray(nonceSize + tagSize, 'A'));
}

void PasswordProtectionTest::unsealableLineIsPlainText()
{
    QFETCH(QString, line);
    // With a key in place the rows are turned down for their content. Without one, recoverPassword
    // returns the line anyway and the test would pass for the wrong reason.
    protectPassword(u"makes the key"_s);
    QCOMPARE(recoverPassword(line), line);
}

void PasswordProtectionTest::tamperedLineIsPlainText_data()
{
    QTest::addColumn<qsizetype>("flippedByte");
    QTest::newRow("in the nonce") << qsizetype{0};
    QTest::newRow("in the tag") << nonceSize;
    // Byte 43 is the fourth byte of the sealed password. It exists because the test's six-letter
    // password seals to 46 bytes; one of fewer than four bytes would put this index out of range.
    QTest::newRow("in the sealed password") << nonceSize + tagSize + 3;
}

void PasswordProtectionTest::tamperedLineIsPlainText()
{
    QFETCH(qsizetype, flippedByte);
    QByteArray sealed = decoded(protectPassword(u"secret"_s));
    sealed[flippedByte] = static_cast<char>(sealed[flippedByte] ^ 0x01);
    const QString tampered = encoded(sealed);
    QCOMPARE(recoverPassword(tampered), tampered);

    const QString truncated = encoded(sealed.chopped(1));
    QCOMPARE(recoverPassword(truncated), truncated);
}

void PasswordProtectionTest::lineSealedUnderAnotherKeyIsPlainText()
{
    const QString line = protectPassword(u"secret"_s);
    QByteArray otherKey = fileBytes(keyFile());
    QCOMPARE(otherKey.size(), keySize);
    // The altered key keeps its 32 bytes, so its size gives no ground for refusal and the line has
    // to fail authentication.
    otherKey[0] = static_cast<char>(otherKey[0] ^ 0x01);
    writeFileBytes(keyFile(), otherKey);

    QCOMPARE(recoverPassword(line), line);
}

void PasswordProtectionTest::withoutKeyLineIsPlainTextAndNoKeyIsMade()
{
    const QString line = protectPassword(u"secret"_s);
    QVERIFY(QFile::remove(keyFile()));

    QCOMPARE(recoverPassword(line), line);
    QVERIFY(!QFileInfo::exists(keyFile()));
}

void PasswordProtectionTest::keyIsPrivateAndMadeOnce()
{
    const PermissiveUmask umask;
    const QString first = protectPassword(u"secret"_s);
    const QByteArray key = fileBytes(keyFile());
    QCOMPARE(key.size(), keySize);
    QCOMPARE(modeOf(keyFile()), 0600u);
    QCOMPARE(modeOf(QFileInfo(keyFile()).path()), 0700u);
    QCOMPARE(modeOf(QFileInfo(QFileInfo(keyFile()).path()).path()), 0700u);

    const QString second = protectPassword(u"other"_s);

    // The second call must use the existing key, not write a new one; otherwise the first line
    // would no longer open.
    QCOMPARE(fileBytes(keyFile()), key);
    QCOMPARE(recoverPassword(first), u"secret"_s);
    QCOMPARE(recoverPassword(second), u"other"_s);
    // Nothing but the key is left in its folder: no temporary file survives.
    QCOMPARE(QDir(QFileInfo(keyFile()).path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{QFileInfo(keyFile()).fileName()});
}

void PasswordProtectionTest::concurrentFirstProtectionsShareOneKey()
{
    constexpr int racers = 8;
    std::vector<QString> lines(racers);
    std::vector<bool> failed(racers, false);
    std::latch start(racers);
    {
        // Leaving this block joins the threads, so the results are read only after all of them
        // have finished.
        std::vector<std::jthread> threads;
        for (int i = 0; i < racers; ++i) {
            threads.emplace_back([&, i] {
                // Holds each thread until all eight have arrived, so that the calls start together
                // while no key exists yet and compete to create it.
                start.arrive_and_wait();
                try {
                    lines[static_cast<std::size_t>(i)] = protectPassword(QString::number(i));
                } catch (const morvik::Failure&) {
                    failed[static_cast<std::size_t>(i)] = true;
                }
            });
        }
    }
    for (int i = 0; i < racers; ++i) {
        QVERIFY(!failed[static_cast<std::size_t>(i)]);
        // A racer that sealed under a key later replaced by another racer's would get its line
        // back here in place of its number.
        QCOMPARE(recoverPassword(lines[static_cast<std::size_t>(i)]), QString::number(i));
    }
}

void PasswordProtectionTest::unusableKeyIsKept_data()
{
    QTest::addColumn<QByteArray>("unusableKey");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte short") << QByteArray(keySize - 1, 'k');
    QTest::newRow("one byte long") << QByteArray(keySize + 1, 'k');
}

void PasswordProtectionTest::unusableKeyIsKept()
{
    QFETCH(QByteArray, unusableKey);
    const QString line = protectPassword(u"secret"_s);
    writeFileBytes(keyFile(), unusableKey);

    try {
        protectPassword(u"secret"_s);
        QFAIL("protection under an unusable key was reported as a success");
    } catch (const morvik::FileError& error) {
        QVERIFY2(error.message().contains(keyFile()), qPrintable(error.message()));
        // An error text may end up on a screen or in a log, so it must not contain the password
        // that was being protected.
        QVERIFY2(!error.message().contains(u"secret"_s), qPrintable(error.message()));
    }
    // The bad file has to survive byte for byte, since a fresh key written over it would destroy
    // whatever could still be repaired. Recovery meanwhile returns the line as plain text instead
    // of throwing.
    QCOMPARE(fileBytes(keyFile()), unusableKey);
    QCOMPARE(recoverPassword(line), line);
}

void PasswordProtectionTest::keyOthersCouldReadIsMadePrivate_data()
{
    QTest::addColumn<unsigned>("mode");
    QTest::addColumn<bool>("protectingAgain"); // else recovering
    for (const unsigned mode : {0640u, 0604u, 0666u, 0777u}) {
        const QByteArray name = "0"_ba + QByteArray::number(mode, 8);
        QTest::newRow((name + ", recovering").constData()) << mode << false;
        QTest::newRow((name + ", protecting").constData()) << mode << true;
    }
}

void PasswordProtectionTest::keyOthersCouldReadIsMadePrivate()
{
    QFETCH(unsigned, mode);
    QFETCH(bool, protectingAgain);
    const QString line = protectPassword(u"secret"_s);
    const QByteArray key = fileBytes(keyFile());
    QCOMPARE(::chmod(QFile::encodeName(keyFile()).constData(), mode), 0);

    // Recovery alone must tighten the mode, and so must a run that begins with protection. The
    // mode is read right after this, before the final recovery could repair it.
    if (protectingAgain)
        QCOMPARE(recoverPassword(protectPassword(u"other"_s)), u"other"_s);
    else
        QCOMPARE(recoverPassword(line), u"secret"_s);

    QCOMPARE(modeOf(keyFile()), 0600u);
    QCOMPARE(fileBytes(keyFile()), key); // the same key: what it sealed still opens
    QCOMPARE(recoverPassword(line), u"secret"_s);
}

void PasswordProtectionTest::keyThatIsNotTheUsersOwnIsNotUsed_data()
{
    QTest::addColumn<QString>("kind");
    // Text that the thrown message must contain, so that the key is refused for the expected
    // reason and not by some other error.
    QTest::addColumn<QString>("reason");
    QTest::newRow("another user's file") << u"owner"_s << u"another user"_s;
    QTest::newRow("a pipe") << u"pipe"_s << u"not a regular file"_s;
    QTest::newRow("a folder") << u"folder"_s << u"not a regular file"_s;
}

void PasswordProtectionTest::keyThatIsNotTheUsersOwnIsNotUsed()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString line = protectPassword(u"secret"_s);
    const QByteArray path = QFile::encodeName(keyFile());
    if (kind == u"owner"_s) {
        if (::geteuid() != 0)
            QSKIP("only root can hand a file to another user");
        const passwd* const nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        QCOMPARE(::chown(path.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    } else {
        QVERIFY(QFile::remove(keyFile()));
        // A plain open of a pipe for reading waits for a writer, and none comes here, so code that
        // opened the key file that way would hang the test. The old key is removed first because
        // mkfifo and mkdir fail on a name that is taken.
        if (kind == u"pipe"_s)
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        else
            QVERIFY(QDir().mkdir(keyFile()));
    }

    // Someone else's key may be known to them: nothing is sealed under it or opened with it.
    QCOMPARE(recoverPassword(line), line);
    try {
        protectPassword(u"new"_s);
        QFAIL("protection under a key that is not the user's own was reported as a success");
    } catch (const morvik::FileError& error) {
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
    }
}

void PasswordProtectionTest::keyOfAnotherUserIsRefusedForWhoseItIs()
{
    // Files are read without updating their access time, which only their owner may ask for:
    // another user's key, readable to all, is opened as usual and refused for whose it is, not
    // for the refused request.
    protectPassword(u"secret"_s);
    // Lets everyone read the file, so that its permission bits do not refuse it before its owner
    // is looked at.
    QCOMPARE(::chmod(QFile::encodeName(keyFile()).constData(), 0644), 0);
    const morvik::test::OrdinaryUser user(files().folder(), {keyFile()});
    if (!user.switched())
        QSKIP("only root can act as another user");
    try {
        protectPassword(u"new"_s);
        QFAIL("protection under another user's key was reported as a success");
    } catch (const morvik::FileError& error) {
        QVERIFY2(error.message().contains(u"another user"_s), qPrintable(error.message()));
    }
}

void PasswordProtectionTest::linkAtTheKeyFileIsRefused_data()
{
    QTest::addColumn<bool>("targetExists");
    // The target is the user's own valid key, so its content and owner give no reason to refuse
    // it; being reached through a link has to be enough.
    QTest::newRow("a link to a key of the user's own") << true;
    QTest::newRow("a link to nothing yet") << false;
}

void PasswordProtectionTest::linkAtTheKeyFileIsRefused()
{
    QFETCH(bool, targetExists);
    // Whoever placed the link chose what it points at: a key they know, or a file they read.
    const QString line = protectPassword(u"secret"_s);
    const QByteArray key = fileBytes(keyFile());
    const QString target = files().folder() + u"/chosen.key"_s;
    QVERIFY(QFile::rename(keyFile(), target));
    if (!targetExists)
        QVERIFY(QFile::remove(target));
    QVERIFY(QFile::link(target, keyFile()));

    // With an existing target the key behind the link would open this line, so getting the line
    // back shows that this key was not used.
    QCOMPARE(recoverPassword(line), line);
    try {
        protectPassword(u"new"_s);
        QFAIL("protection through a link at the key file was reported as a success");
    } catch (const morvik::FileError& error) {
        QVERIFY2(error.message().contains(u"symbolic link"_s), qPrintable(error.message()));
        QVERIFY2(error.message().contains(keyFile()), qPrintable(error.message()));
    }
    QVERIFY(QFileInfo(keyFile()).isSymLink());
    // For the link to nothing this proves that no key was created at the place it points to, as
    // creating a file through a dangling link would do.
    QCOMPARE(QFileInfo::exists(target), targetExists);
    if (targetExists)
        QCOMPARE(fileBytes(target), key);
}

void PasswordProtectionTest::staleKeyCopiesAreRemoved_data()
{
    // Copies under the names the key's writer gives them (the key file's name, a dot and six
    // letters or digits), left by writers that were stopped half-way, and things that only
    // look like them.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<bool>("atStartUp"); // else when a key is made
    // Eight cases at two moments of cleaning give sixteen rows. Only the first case is to be
    // removed: its suffix a1B2c3 has six letters or digits, and it is a regular file of the user's
    // that nobody holds locked.
    const struct {
        const char* row;
        QString kind;
        QString name;
        bool removed;
    } cases[] = {
        {"stale copy", u"file"_s, u"settings.key.a1B2c3"_s, true},
        {"copy a live writer holds", u"locked"_s, u"settings.key.Zz9Yy8"_s, false},
        {"folder by that name", u"folder"_s, u"settings.key.abcdef"_s, false},
        {"link by that name", u"link"_s, u"settings.key.abcdef"_s, false},
        {"five letters", u"file"_s, u"settings.key.abcde"_s, false},
        {"seven letters", u"file"_s, u"settings.key.abcdefg"_s, false},
        {"not a letter", u"file"_s, u"settings.key.abc-ef"_s, false},
        {"another user's copy", u"owner"_s, u"settings.key.q1w2e3"_s, false},
    };
    for (const auto& entry : cases) {
        for (const bool atStartUp : {true, false}) {
            const QByteArray row = QByteArray(entry.row) +
                                   (atStartUp ? ", at start-up"_ba : ", when a key is made"_ba);
            QTest::newRow(row.constData())
                << entry.kind << entry.name << entry.removed << atStartUp;
        }
    }
}

void PasswordProtectionTest::staleKeyCopiesAreRemoved()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(bool, removed);
    QFETCH(bool, atStartUp);
    const QString folder = QFileInfo(keyFile()).path();
    const QString copy = folder + u'/' + name;
    const QByteArray nativeCopy = QFile::encodeName(copy);
    const QString linkTarget = files().folder() + u"/target"_s;
    QVERIFY(QDir().mkpath(folder));

    if (kind == u"folder"_s) {
        QVERIFY(QDir().mkdir(copy));
    } else if (kind == u"link"_s) {
        writeFileBytes(linkTarget, QByteArray(keySize, 'k'));
        QVERIFY(QFile::link(linkTarget, copy));
    } else {
        writeFileBytes(copy, QByteArray(keySize, 'k'));
    }
    if (kind == u"owner"_s) {
        if (::geteuid() != 0)
            QSKIP("only root can hand a file to another user");
        const passwd* const nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        QCOMPARE(::chown(nativeCopy.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    // A writer holds its copy locked for as long as it writes.
    const int writer = kind == u"locked"_s ? ::open(nativeCopy.constData(), O_RDONLY) : -1;
    if (kind == u"locked"_s) {
        QVERIFY(writer >= 0);
        // The lock belongs to this open file description, so a lock attempt through a second open
        // of the same file conflicts with it even inside this one process.
        QCOMPARE(::flock(writer, LOCK_EX), 0);
    }

    // At start-up the cleaning function is called directly; in the other rows the first protection
    // makes a key and has to clean up on the way.
    if (atStartUp)
        morvik::removeStaleKeyCopies();
    else
        QCOMPARE(recoverPassword(protectPassword(u"secret"_s)), u"secret"_s);
    if (writer >= 0)
        ::close(writer);

    struct stat status {};
    // lstat looks at the entry itself, where stat would judge a link by its target. A non-zero
    // result counts as removed.
    QCOMPARE(::lstat(nativeCopy.constData(), &status) != 0, removed);
    if (kind == u"link"_s)
        QCOMPARE(fileBytes(linkTarget), QByteArray(keySize, 'k'));
}

// These tests use no widgets, so a QCoreApplication is enough. The generated moc code is included
// below because the class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(PasswordProtectionTest)
#include "tst_passwordprotection.moc"
