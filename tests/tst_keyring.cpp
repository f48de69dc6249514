// Runs inside tests/support/private-keyring: a private session bus with gnome-keyring's
// Secret Service, its login keyring unlocked.

#include "DatabaseForm.h"
#include "DesktopKeyring.h"
#include "Errors.h"
#include "EventQueue.h"
#include "FileBytes.h"
#include "FileKeyStore.h"
#include "KeyStore.h"
#include "PasswordProtection.h"
#include "RecordingMessageBoxes.h"
#include "SecretServiceSession.h"
#include "SettingsFile.h"
#include "TemporarySystemFolder.h"
#include "TemporaryUserFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include <sodium.h>

#include <latch>
#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace Qt::StringLiterals;
using morvik::DatabaseError;
using morvik::DatabaseForm;
using morvik::KeyringEntry;
using morvik::protectPassword;
using morvik::recoverPassword;
using morvik::test::fileBytes;
using morvik::test::processQueuedEvents;
using morvik::test::RecordingMessageBoxes;
using morvik::test::TemporarySystemFolder;
using morvik::test::TemporaryUserFiles;
using morvik::test::writeFileBytes;

namespace {

constexpr qsizetype keySize = 32;
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The buffer starts uninitialized because libsodium overwrites all 32 bytes. Two calls give
// different keys, which lets a test tell a foreign key from the file's.
QByteArray randomKey()
{
    QByteArray key(keySize, Qt::Uninitialized);
    randombytes_buf(key.data(), static_cast<std::size_t>(key.size()));
    return key;
}

// What the keyring's entry holds; empty when there is none.
QByteArray keyringBytes()
{
    const KeyringEntry entry = morvik::readKeyringEntry();
    // A failed read is logged, so that an empty result in a later comparison can be told from an
    // entry that does not exist.
    if (entry.outcome == KeyringEntry::Outcome::Failed)
        qWarning("the keyring failed: %s", qPrintable(entry.failureReason));
    return entry.data;
}

// QFileInfo::exists() follows a link and is false when its target is gone, so a link left at the
// path has to be asked for separately.
bool isLink(const QString& path)
{
    return QFileInfo(path).isSymLink();
}

} // namespace

// Tests share one real keyring, while user files are new for each test. Each test therefore starts
// from an unlocked keyring without an entry, which init() and cleanup() ensure between them.
class KeyringTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void keyIsKeptInTheKeyringNotInAFile();
    void keyMovesFromItsFileIntoTheKeyring_data();
    void keyMovesFromItsFileIntoTheKeyring();
    void lockedKeyringRefusesToProtect_data();
    void lockedKeyringRefusesToProtect();
    void lockedKeyringFailsTheSaveAndKeepsTheFile();
    void worksFromThreadsOtherThanTheMainOne();

private:
    QString keyFile() const { return m_files->keyFile(); }
    // A line sealed under the key in the key file, as a session without a keyring wrote it.
    QString sealUnderKeyFile(const QString& password) const;

    // An optional, so that each test can build the fixture anew and end it at a chosen point in
    // cleanup().
    std::optional<TemporaryUserFiles> m_files;
};

void KeyringTest::initTestCase()
{
    // Checked first for its clearer message. A failure in initTestCase() keeps Qt Test from
    // running the test functions, so none of them touches a keyring that was not set up for it.
    QVERIFY2(qEnvironmentVariableIsSet("MORVIK_TEST_KEYRING_PASSWORD"),
             "run through tests/support/private-keyring unlocked");
    QVERIFY(morvik::secretServiceAnswers());
}

void KeyringTest::init()
{
    m_files.emplace();
    // The key store is chosen as the application chooses it, not the fixture's key file.
    morvik::installKeyStore(nullptr);
    // The entry outlives a test, unlike the temporary files. Left in place, it would turn a
    // "nothing stored yet" case into one with a key. The call returns the reason for a failure,
    // and empty text on success.
    QCOMPARE(morvik::removeKeyringEntry(), QString());
}

void KeyringTest::cleanup()
{
    // A test that stops early may leave the keyring locked, and the next init() could then not
    // remove the entry. The result is compared last because a failing QCOMPARE returns at once,
    // which would skip the reset of the files.
    const QString unlocked = morvik::test::unlockKeyring();
    m_files.reset();
    QCOMPARE(unlocked, QString());
}

// Installs a file-based key store for a single protection, then hands the choice back to the
// application. As a side effect the key file exists afterwards, and callers use it as their
// starting state.
QString KeyringTest::sealUnderKeyFile(const QString& password) const
{
    const morvik::FileKeyStore store(keyFile());
    morvik::installKeyStore(&store);
    const QString line = protectPassword(password);
    // The installed pointer refers to the local store, so it must be withdrawn before the function
    // returns and the store is destroyed.
    morvik::installKeyStore(nullptr);
    return line;
}

void KeyringTest::keyIsKeptInTheKeyringNotInAFile()
{
    const QString line = protectPassword(u"secret"_s);
    QCOMPARE(keyringBytes().size(), keySize);
    QVERIFY(!QFileInfo::exists(keyFile()));
    // Both a missing folder and an empty one will do: what counts is that no key or temporary file
    // was left there.
    QVERIFY(!QFileInfo::exists(QFileInfo(keyFile()).path()) ||
            QDir(QFileInfo(keyFile()).path()).isEmpty());
    // The line keeps its form: padded Base64 of nonce, tag and sealed bytes.
    QCOMPARE(QByteArray::fromBase64(line.toLatin1()).size(), 24 + 16 + 6);
    QCOMPARE(recoverPassword(line), u"secret"_s);

    // The second protection must find the stored key and not make another, or the first line would
    // no longer open.
    const QByteArray key = keyringBytes();
    QCOMPARE(recoverPassword(protectPassword(u"other"_s)), u"other"_s);
    QCOMPARE(keyringBytes(), key); // made once
    QCOMPARE(recoverPassword(line), u"secret"_s);
}

void KeyringTest::keyMovesFromItsFileIntoTheKeyring_data()
{
    // What the key file and the keyring hold before the first protection in a keyring
    // session, and what they hold after it.
    QTest::addColumn<QString>("file");  // none, key, short, link
    QTest::addColumn<QString>("entry"); // none, file key, other key, short
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("fileStays");
    QTest::addColumn<QString>("entryAfter"); // as entry, or "new key"
    QTest::addColumn<bool>("oldLineOpens");

    QTest::newRow("nothing anywhere: a new key in the keyring")
        << u"none"_s << u"none"_s << QString() << false << u"new key"_s << false;
    QTest::newRow("a key file: moved into the keyring")
        << u"key"_s << u"none"_s << QString() << false << u"file key"_s << true;
    QTest::newRow("moved before, the file left behind: removed")
        << u"key"_s << u"file key"_s << QString() << false << u"file key"_s << true;
    // With two different keys neither may be discarded: new lines are sealed under the keyring's
    // key, and the file's key is still needed for lines sealed earlier.
    QTest::newRow("another key in the keyring: the file stays, both open")
        << u"key"_s << u"other key"_s << QString() << true << u"other key"_s << true;
    QTest::newRow("an unusable key file: kept, nothing stored")
        << u"short"_s << u"none"_s << u"does not hold a key of 32 bytes"_s << true << u"none"_s
        << false;
    QTest::newRow("a link at the key file: refused, nothing stored")
        << u"link"_s << u"none"_s << u"symbolic link"_s << true << u"none"_s << false;
    QTest::newRow("an unusable keyring entry: kept")
        << u"none"_s << u"short"_s << u"does not hold a key of 32 bytes"_s << false << u"short"_s
        << false;
}

void KeyringTest::keyMovesFromItsFileIntoTheKeyring()
{
    QFETCH(QString, file);
    QFETCH(QString, entry);
    QFETCH(QString, refusal);
    QFETCH(bool, fileStays);
    QFETCH(QString, entryAfter);
    QFETCH(bool, oldLineOpens);

    QString oldLine;
    // Sealing first creates a valid key file. The "short" and "link" cases then damage or replace
    // that file, so their old line was sealed under a key that was once good.
    if (file != u"none"_s)
        oldLine = sealUnderKeyFile(u"old"_s);
    const QByteArray fileKey = fileBytes(keyFile());
    const QString linkTarget = m_files->folder() + u"/planted.key"_s;
    if (file == u"short"_s) {
        // 31 bytes, one short of a key.
        writeFileBytes(keyFile(), fileKey.left(keySize - 1), ownerOnly);
    } else if (file == u"link"_s) {
        // The link points at a complete, valid key, so a refusal can only come from its being a
        // link and not from bad contents.
        writeFileBytes(linkTarget, fileKey, ownerOnly);
        QVERIFY(QFile::remove(keyFile()));
        QVERIFY(QFile::link(linkTarget, keyFile()));
    }
    const QByteArray otherKey = randomKey();
    const QByteArray shortEntry = randomKey().left(keySize - 1);
    const QByteArray entryBytes = entry == u"file key"_s    ? fileKey
                                  : entry == u"other key"_s ? otherKey
                                  : entry == u"short"_s     ? shortEntry
                                                            : QByteArray();
    // An empty array stands for "none": nothing is written, and the keyring stays as init() left
    // it.
    if (!entryBytes.isEmpty())
        QCOMPARE(morvik::writeKeyringEntry(entryBytes), QString());
    // Taken after the file was shortened or linked, since this is the state that a refused
    // protection must leave alone.
    const QByteArray fileBefore = fileBytes(keyFile());

    QString newLine;
    try {
        // Success and refusal share this path. The check after the call fails the rows that expect
        // a refusal but got a line; the handler fails those that expect a line but got an error.
        newLine = protectPassword(u"new"_s);
        QVERIFY2(refusal.isEmpty(), "the protection was expected to fail");
    } catch (const morvik::Failure& error) {
        QVERIFY2(!refusal.isEmpty(), qPrintable(error.message()));
        QVERIFY2(error.message().contains(refusal), qPrintable(error.message()));
    }

    // The second test also finds a link whose target has vanished, which exists() alone would
    // report as no file.
    QCOMPARE(QFileInfo::exists(keyFile()) || isLink(keyFile()), fileStays);
    if (fileStays) {
        QCOMPARE(fileBytes(keyFile()), fileBefore);
        QCOMPARE(isLink(keyFile()), file == u"link"_s);
    }
    if (file == u"link"_s)
        QCOMPARE(fileBytes(linkTarget), fileKey); // the target is neither read nor changed

    const QByteArray stored = keyringBytes();
    if (entryAfter == u"new key"_s)
        QCOMPARE(stored.size(), keySize);
    else if (entryAfter == u"file key"_s)
        QCOMPARE(stored, fileKey);
    else if (entryAfter == u"other key"_s)
        QCOMPARE(stored, otherKey);
    else if (entryAfter == u"short"_s)
        QCOMPARE(stored, shortEntry);
    else
        QCOMPARE(stored, QByteArray());

    // Empty after a refusal, when there is no new line to open.
    if (!newLine.isEmpty())
        QCOMPARE(recoverPassword(newLine), u"new"_s);
    // A line whose key is not available comes back unchanged, so the expected value is then the
    // sealed line itself and not an error.
    if (!oldLine.isEmpty())
        QCOMPARE(recoverPassword(oldLine), oldLineOpens ? u"old"_s : oldLine);
}

void KeyringTest::lockedKeyringRefusesToProtect_data()
{
    QTest::addColumn<bool>("withKeyFile");
    QTest::newRow("key in the keyring") << false;
    QTest::newRow("key file not moved yet") << true;
}

void KeyringTest::lockedKeyringRefusesToProtect()
{
    QFETCH(bool, withKeyFile);
    // This first protection also puts a key into the keyring, so the locked case has an entry to
    // fail on.
    const QString keyringLine = protectPassword(u"in keyring"_s);
    QString fileLine;
    if (withKeyFile) {
        // With the entry removed, the key file holds the only key. That is the state of a user
        // whose key has not been moved yet.
        QCOMPARE(morvik::removeKeyringEntry(), QString());
        fileLine = sealUnderKeyFile(u"in file"_s);
    }
    const QByteArray fileKey = fileBytes(keyFile());
    QCOMPARE(morvik::test::lockKeyring(), QString());

    try {
        protectPassword(u"new"_s);
        // A success here would mean that the password was sealed under some key other than the
        // locked one.
        QFAIL("protection with a locked keyring was reported as a success");
    } catch (const morvik::KeyringError& error) {
        // The keyring's own reason follows; it never falls back to a new key file.
        QVERIFY2(error.message().startsWith(u"Cannot use the desktop keyring: "_s),
                 qPrintable(error.message()));
        QVERIFY2(error.message().contains(u"locked"_s), qPrintable(error.message()));
    }
    QCOMPARE(fileBytes(keyFile()), fileKey);
    // Lists the whole folder, so a temporary or second key file is noticed as well as a changed
    // one.
    QCOMPARE(QDir(QFileInfo(keyFile()).path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             withKeyFile ? QStringList{QFileInfo(keyFile()).fileName()} : QStringList{});

    // A line sealed under the locked key reads as plain text; one sealed under the file's
    // key still opens.
    QCOMPARE(recoverPassword(keyringLine), keyringLine);
    if (withKeyFile)
        QCOMPARE(recoverPassword(fileLine), u"in file"_s);

    QCOMPARE(morvik::test::unlockKeyring(), QString());
    // Only checked without a key file: in the other case the key of this line was removed from the
    // keyring above, and unlocking cannot bring it back.
    if (!withKeyFile)
        QCOMPARE(recoverPassword(keyringLine), u"in keyring"_s);
}

void KeyringTest::lockedKeyringFailsTheSaveAndKeepsTheFile()
{
    const morvik::ConnectionSettings saved{u"server"_s, u"user"_s, u"secret"_s};
    morvik::writeSettingsFile(saved);
    const QByteArray before = m_files->settingsBytes();
    // The password is the third line. Splitting "server\r\nuser\r\nLINE\r\n" at the carriage
    // returns gives "server", "\nuser", "\nLINE" and "\n"; part 2 without its first character is
    // LINE.
    const QByteArray sealedLine = before.split('\r').value(2).mid(1);
    QCOMPARE(morvik::test::lockKeyring(), QString());

    const TemporarySystemFolder systemFolder;
    const RecordingMessageBoxes boxes;
    {
        // The form lives in an inner block so that it is destroyed before the queued events are
        // processed and the files are compared.
        DatabaseForm form([] { QFAIL("the login was shown"); });
        form.Show();
        form.txtservername()->setText(u"other"_s);
        form.txtusername()->setText(u"user"_s);
        form.txtpassword()->setText(u"typed-password"_s);
        // Showing the form may itself bring up a message, so the test counts from here and expects
        // exactly one more.
        const qsizetype shownBefore = boxes.shown.size();
        form.btntest_Click();

        QCOMPARE(boxes.shown.size(), shownBefore + 1);
        const morvik::MessageBoxRequest& box = boxes.shown.last();
        QCOMPARE(box.text, u"The connection settings could not be saved."_s);
        QCOMPARE(box.icon, morvik::MessageIcon::Critical);
        QVERIFY2(box.detail.contains(u"desktop keyring"_s), qPrintable(box.detail));
        QVERIFY2(box.detail.contains(u"locked"_s), qPrintable(box.detail));
        // The detail may name the reason but must not repeat what was typed.
        QVERIFY(!box.detail.contains(u"typed-password"_s));
        QCOMPARE(form.objDatabase(), nullptr); // nothing was tested
        form.Unload();
    }
    processQueuedEvents();

    QCOMPARE(m_files->settingsBytes(), before);
    const std::optional<morvik::ConnectionSettings> read = morvik::readSettingsFile();
    QVERIFY(read);
    // Reading does not fail on a locked keyring: the sealed text itself is returned as the
    // password.
    QCOMPARE(read->password, QString::fromLatin1(sealedLine)); // plain text while locked
}

void KeyringTest::worksFromThreadsOtherThanTheMainOne()
{
    // The main thread runs no event loop while it waits: nothing may depend on it.
    constexpr int workers = 6;
    // Each worker writes only to its own element, so no lock is needed. The main thread reads them
    // after the block below has ended, where the jthread destructors join.
    std::vector<QString> lines(workers);
    std::vector<QString> recovered(workers);
    std::vector<QString> failures(workers);
    // Holds the workers back until all six have arrived. The keyring has no entry yet, so they
    // compete to make the first key.
    std::latch start(workers);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < workers; ++i) {
            // The index is copied because the loop goes on changing it while the thread runs; the
            // vectors and the latch outlive the threads and are taken by reference.
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                // An exception that leaves a thread's function ends the whole process, so the text
                // is kept and compared on the main thread.
                try {
                    lines[i] = protectPassword(QString::number(i));
                    recovered[i] = recoverPassword(lines[i]);
                } catch (const morvik::Failure& error) {
                    failures[i] = error.message();
                }
            });
        }
    }
    for (std::size_t i = 0; i < workers; ++i) {
        // Compared first, so that a failed worker shows its reason and not just an empty recovered
        // password.
        QCOMPARE(failures[i], QString());
        QCOMPARE(recovered[i], QString::number(i));
        // One key for all: each line opens on the main thread as well.
        QCOMPARE(recoverPassword(lines[i]), QString::number(i));
    }
    QVERIFY(!QFileInfo::exists(keyFile()));
}

// Needs the full QApplication because one test shows a form with widgets.
QTEST_MAIN(KeyringTest)
#include "tst_keyring.moc"
