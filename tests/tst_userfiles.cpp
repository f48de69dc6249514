/*
 * Tests how the per-user settings file, the INI and the key file behave when their folders, files
 * or leftovers are in an unexpected state on a real file system. Each data row starts with a new
 * TemporaryUserFiles, from which the slots take their paths. A typical slot plants a state, builds
 * an OrdinaryUser if some entries have to belong to someone else, calls the readers, savers or
 * cleaners, and then inspects modes, owners and bytes on disk. The planting has to come first,
 * because the entries handed to OrdinaryUser are the planted ones. Rows that need another user's
 * entries are skipped or checked less strictly when no switch of user took place.
 */
#include "ApplicationSettingsFile.h"
#include "DatabaseTimeouts.h"
#include "Errors.h"
#include "FileBytes.h"
#include "OrdinaryUser.h"
#include "PasswordProtection.h"
#include "SettingsFile.h"
#include "TemporaryUserFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <optional>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using morvik::ConnectionSettings;
using morvik::DatabaseError;
using morvik::test::fileBytes;
using morvik::test::OrdinaryUser;
using morvik::test::TemporaryUserFiles;
using morvik::test::writeFileBytes;

namespace {

// The two per-user files of settings, tried by the same rules.
enum class UserFile { Settings, ApplicationSettings };

// What is put in the place of the file, or of its folder, before it is used.
enum class Plant {
    OthersFile,
    GroupWritableFile,
    OthersWritableFile,
    OthersFolder,
    LinkAtFile,
    LinkAtFolder,
};

// What is in the place of the key's folder when the first save makes the key.
enum class KeyFolder { OpenToOthers, OthersFolder, Link };

// What sets off the removal of leftovers: a save, which does it on the way, or a direct call of
// the removeInterrupted... functions.
enum class Trigger { Save, Start };

// QSettings writes this key as `InitialPassword=` under `[Login]`, which is the form validContent
// uses.
const QString initialPasswordKey = u"Login/InitialPassword"_s;

// Uses lstat, so a symbolic link is reported as itself and not as what it points to. On failure
// the mode is 0, which matches no file type: S_ISREG is false for a missing path.
struct stat statusOf(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        status.st_mode = 0;
    return status;
}

// Keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100600 becomes
// 0600. A path that cannot be examined gives 0.
unsigned modeOf(const QString& path)
{
    return statusOf(path).st_mode & 07777;
}

// chmod is not subject to the umask, so the folder or file gets exactly this mode. A failing
// QVERIFY2 marks the test as failed but returns from this helper only; the calling slot goes on.
void setMode(const QString& path, unsigned mode)
{
    QVERIFY2(::chmod(QFile::encodeName(path).constData(), mode) == 0, qPrintable(path));
}

// The names of the temporary files the savers of `file` make and remove.
QStringList temporariesOf(const QString& file)
{
    const QFileInfo info(file);
    // The six question marks match exactly six characters after the dot: `Label.txt.Ab12Cd` is
    // listed, `Label.txt.bak` is not.
    return QDir(info.path())
        .entryList({info.fileName() + u".??????"_s}, QDir::Files | QDir::Hidden | QDir::System);
}

// Asks the kernel whether a process is stopped. A process that is gone has no stat file and counts
// as not stopped.
bool isStopped(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The state letter follows the command name, which is in parentheses and may itself contain
    // spaces and parentheses, so the search goes from the end. In `12 (a) b) T 1` the last `)` is
    // the one before ` T`, and two characters on stands the `T`.
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && line.mid(end + 2, 1) == "T";
}

} // namespace

// The macro specialises a Qt template, so it stands at global scope, outside the unnamed namespace
// that holds the enums, and ahead of their first use as columns.
Q_DECLARE_METATYPE(UserFile)
Q_DECLARE_METATYPE(Plant)
Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(KeyFolder)

class UserFilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest calls init and cleanup around each data row, so no row sees the files, modes or links
    // of the one before.
    void init() { m_files.emplace(); }
    // Resetting an optional that is already empty does nothing, which relativeXdgFoldersAreIgnored
    // relies on.
    void cleanup() { m_files.reset(); }

    void foldersAreMadePrivateBeforeUse_data();
    void foldersAreMadePrivateBeforeUse();
    void keyFolderIsCheckedWhenTheKeyIsMade_data();
    void keyFolderIsCheckedWhenTheKeyIsMade();
    void keyFolderIsCheckedWhenTheKeyIsRead_data();
    void keyFolderIsCheckedWhenTheKeyIsRead();
    void plantedFilesAreNotUsed_data();
    void plantedFilesAreNotUsed();
    void staleTemporariesAreRemoved_data();
    void staleTemporariesAreRemoved();
    void liveWritersTemporaryIsKept_data();
    void liveWritersTemporaryIsKept();
    void killedSaveLeavesNothingBehind();
    void pipeInPlaceOfAFileIsNotRead_data();
    void pipeInPlaceOfAFileIsNotRead();
    void relativeXdgFoldersAreIgnored_data();
    void relativeXdgFoldersAreIgnored();

private:
    // Valid only while m_files holds a value: a slot that resets it early has to take its paths
    // beforehand.
    const TemporaryUserFiles& files() const { return *m_files; }
    QString pathOf(UserFile file) const
    {
        return file == UserFile::Settings ? files().settingsFile()
                                          : files().applicationSettingsFile();
    }
    // A file as its user would have written it, with its values.
    static QByteArray validContent(UserFile file)
    {
        // The timeout 7 has to differ from DatabaseTimeouts::defaultLogin, or readsValues could
        // not tell a timeout that was read from the default.
        return file == UserFile::Settings
                   ? "srv\r\nsa\r\npw\r\n"_ba
                   : "[Login]\nInitialPassword=pw\n[Database]\nLoginTimeout=7\n"_ba;
    }
    // True when any reader of the file took a value from it.
    static bool readsValues(UserFile file)
    {
        if (file == UserFile::Settings)
            return morvik::readSettingsFile().has_value();
        // The INI has two readers, and one value from either is enough for true. So a test that
        // expects false proves that both of them refused the file.
        return morvik::readApplicationSetting(initialPasswordKey).isValid() ||
               morvik::readDatabaseTimeouts().login != morvik::DatabaseTimeouts::defaultLogin;
    }
    // The save's message, or an empty text when it succeeded.
    static QString save(UserFile file)
    {
        // Only FileError is turned into text; any other exception leaves through the calling slot.
        // The callers compare the text with the words a row expects.
        try {
            if (file == UserFile::Settings)
                morvik::writeSettingsFile({u"new"_s, u"new"_s, u"new"_s});
            else
                morvik::writeApplicationSetting(initialPasswordKey, u"new"_s);
        } catch (const morvik::FileError& error) {
            return error.message();
        }
        return {};
    }
    // The saved value `new` occurs nowhere in validContent, so values left from before the save
    // cannot pass for saved ones.
    static bool readsSaved(UserFile file)
    {
        if (file == UserFile::Settings)
            return morvik::readSettingsFile() == ConnectionSettings{u"new"_s, u"new"_s, u"new"_s};
        return morvik::readApplicationSetting(initialPasswordKey) == u"new"_s;
    }

    // Optional, so that it can be built anew for each row and also dropped in the middle of a
    // slot.
    std::optional<TemporaryUserFiles> m_files;
};

void UserFilesTest::foldersAreMadePrivateBeforeUse_data()
{
    QTest::addColumn<UserFile>("file");
    QTest::addColumn<bool>("saving");
    QTest::addColumn<unsigned>("mode");
    // The folder's mode afterwards: the owner's bits stay and those of group and others go, as in
    // `mode & 0700`. 0755 gives 0700, and 0577 gives 0500.
    QTest::addColumn<unsigned>("narrowed");

    for (const auto& [file, fileName] : {std::pair{UserFile::Settings, "settings file"},
                                         std::pair{UserFile::ApplicationSettings, "INI"}}) {
        for (const bool saving : {false, true}) {
            // Three ways of being too open: readable by all, writable by all, and merely passable
            // for the group.
            for (const unsigned mode : {0755u, 0777u, 0710u}) {
                QTest::addRow("%s, %s, folder %o", fileName, saving ? "save" : "read", mode)
                    << file << saving << mode << 0700u;
            }
        }
        // Made read-only by its owner: narrowed, not made writable.
        QTest::addRow("%s, read, folder 577", fileName) << file << false << 0577u << 0500u;
    }
}

void UserFilesTest::foldersAreMadePrivateBeforeUse()
{
    QFETCH(UserFile, file);
    QFETCH(bool, saving);
    QFETCH(unsigned, mode);
    QFETCH(unsigned, narrowed);
    const QString path = pathOf(file);
    const QString folder = QFileInfo(path).path();
    const QString parent = QFileInfo(folder).path();
    writeFileBytes(path, validContent(file));
    // Comes after the file is written: in a folder of mode 0577 an ordinary owner could no longer
    // create it.
    setMode(folder, mode);
    setMode(parent, 0755);
    // So that the temporary folder can be removed.
    const auto restoreMode =
        qScopeGuard([&] { ::chmod(QFile::encodeName(folder).constData(), 0700); });

    // Either call has to narrow the folder by itself. The read must also still return the values:
    // a folder that was too open is corrected, and its file is not refused for it.
    if (saving)
        QCOMPARE(save(file), QString());
    else
        QVERIFY(readsValues(file));

    QCOMPARE(modeOf(folder), narrowed);
    QCOMPARE(modeOf(parent), 0755u); // ~/.config is not Morvik's to change
}

void UserFilesTest::keyFolderIsCheckedWhenTheKeyIsMade_data()
{
    QTest::addColumn<KeyFolder>("plant");
    // The words of the save's message, or empty when the key is made.
    QTest::addColumn<QString>("reason");

    QTest::newRow("folder open to others") << KeyFolder::OpenToOthers << QString();
    QTest::newRow("folder of another user")
        << KeyFolder::OthersFolder << u"belongs to another user"_s;
    QTest::newRow("link at the folder") << KeyFolder::Link << u"is a symbolic link"_s;
}

void UserFilesTest::keyFolderIsCheckedWhenTheKeyIsMade()
{
    QFETCH(KeyFolder, plant);
    QFETCH(QString, reason);
    // Neither this folder nor the key exists yet, so each branch below decides what the first save
    // finds there.
    const QString folder = QFileInfo(files().keyFile()).path();
    const QString elsewhere = files().folder() + u"/elsewhere"_s;
    QVERIFY(QDir().mkpath(elsewhere));
    QStringList othersEntries;
    if (plant == KeyFolder::Link) {
        // Only the parent is made, because a link cannot be created where a folder already stands.
        QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
        QVERIFY(QFile::link(elsewhere, folder));
    } else {
        QVERIFY(QDir().mkpath(folder));
        // The other user's folder gets the ordinary mode 0755, so that its owner is what sets it
        // apart and not an unusual mode.
        setMode(folder, plant == KeyFolder::OthersFolder ? 0755 : 0777);
        if (plant == KeyFolder::OthersFolder)
            othersEntries = {folder};
    }

    // Built after the planting and in scope during the save. Without a switch of user the folder
    // would still be the test's own, so that row is skipped; the other rows run either way.
    const OrdinaryUser user(files().folder(), othersEntries);
    if (!othersEntries.isEmpty() && !user.switched())
        QSKIP("only root can plant files of another user");
    // The key is made as a part of saving the settings file, which is why the folder of the key is
    // tried through this save.
    const QString message = save(UserFile::Settings);

    if (reason.isEmpty()) {
        QVERIFY2(message.isEmpty(), qPrintable(message));
        QCOMPARE(modeOf(folder), 0700u);
    } else {
        // The message has to name the folder as well as the reason. The settings file must not
        // appear either: a refused key folder stops the whole save.
        QVERIFY2(message.contains(reason) && message.contains(folder), qPrintable(message));
        QVERIFY(!QFileInfo::exists(files().settingsFile()));
    }
    // Shows that no key was written through the link. In the rows without a link nothing points
    // here, and the folder is empty anyway.
    QCOMPARE(QDir(elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void UserFilesTest::keyFolderIsCheckedWhenTheKeyIsRead_data()
{
    QTest::addColumn<KeyFolder>("plant");
    // Whether the key is used: a folder that is merely too open is narrowed and its key accepted,
    // while the other two are refused.
    QTest::addColumn<bool>("opens");

    QTest::newRow("folder open to others") << KeyFolder::OpenToOthers << true;
    QTest::newRow("folder of another user") << KeyFolder::OthersFolder << false;
    QTest::newRow("link at the folder") << KeyFolder::Link << false;
}

void UserFilesTest::keyFolderIsCheckedWhenTheKeyIsRead()
{
    QFETCH(KeyFolder, plant);
    QFETCH(bool, opens);
    const QString password = u"s3cret"_s;
    // Has to run before the folder is changed: it makes the key and its folder, which the branches
    // below then move or alter.
    const QString sealed = morvik::protectPassword(password);
    const QString folder = QFileInfo(files().keyFile()).path();
    QStringList othersEntries;
    if (plant == KeyFolder::Link) {
        // The same key, reached through a link that someone else could have pointed anywhere.
        const QString moved = files().folder() + u"/elsewhere"_s;
        // The real folder is moved, not replaced by an empty one, so the right key lies at the end
        // of the link. If the password is not recovered, the link is the cause and not a missing
        // key.
        QVERIFY(QDir().rename(folder, moved));
        QVERIFY(QFile::link(moved, folder));
    } else {
        setMode(folder, plant == KeyFolder::OthersFolder ? 0755 : 0777);
        if (plant == KeyFolder::OthersFolder)
            othersEntries = {folder};
    }

    const OrdinaryUser user(files().folder(), othersEntries);
    if (!othersEntries.isEmpty() && !user.switched())
        QSKIP("only root can plant files of another user");
    // A key that is not used leaves the sealed line to be read as the password itself.
    QCOMPARE(morvik::recoverPassword(sealed), opens ? password : sealed);
    // The mode is checked only where the folder is accepted; the refused ones are not expected to
    // be changed.
    if (plant == KeyFolder::OpenToOthers)
        QCOMPARE(modeOf(folder), 0700u);
}

void UserFilesTest::plantedFilesAreNotUsed_data()
{
    QTest::addColumn<UserFile>("file");
    QTest::addColumn<Plant>("plant");
    // The words of the save's message, or empty when the save replaces the file.
    QTest::addColumn<QString>("reason");

    for (const auto& [file, fileName] : {std::pair{UserFile::Settings, "settings file"},
                                         std::pair{UserFile::ApplicationSettings, "INI"}}) {
        // In the first three rows only the file is at fault and its folder is the user's own, so a
        // save can put a new file in its place. In the other three the save has to refuse, as its
        // folder is another user's or a link is in the way.
        QTest::addRow("%s of another user", fileName) << file << Plant::OthersFile << QString();
        QTest::addRow("%s writable by group", fileName)
            << file << Plant::GroupWritableFile << QString();
        QTest::addRow("%s writable by others", fileName)
            << file << Plant::OthersWritableFile << QString();
        QTest::addRow("%s in a folder of another user", fileName)
            << file << Plant::OthersFolder << u"belongs to another user"_s;
        QTest::addRow("link at the %s", fileName)
            << file << Plant::LinkAtFile << u"is a symbolic link"_s;
        QTest::addRow("link at the folder of the %s", fileName)
            << file << Plant::LinkAtFolder << u"is a symbolic link"_s;
    }
}

void UserFilesTest::plantedFilesAreNotUsed()
{
    QFETCH(UserFile, file);
    QFETCH(Plant, plant);
    QFETCH(QString, reason);
    const QString path = pathOf(file);
    const QString folder = QFileInfo(path).path();
    // Where a link points: a file of the user's own with values in it.
    const QString elsewhere = files().folder() + u"/elsewhere"_s;
    // Has the same file name as the real path, so that with a link at the folder the path leads
    // straight to this valid file.
    const QString target = elsewhere + u"/"_s + QFileInfo(path).fileName();
    writeFileBytes(target, validContent(file));

    QStringList othersEntries;
    // Each case leaves one thing wrong and the content valid, so values can be missing only
    // because of what was planted.
    switch (plant) {
    case Plant::OthersFile:
        writeFileBytes(path, validContent(file));
        othersEntries = {path};
        break;
    case Plant::GroupWritableFile:
    case Plant::OthersWritableFile:
        writeFileBytes(path, validContent(file));
        // Each mode gives write access to one class besides the owner: 0660 to the group and not
        // to others, 0606 to others and not to the group.
        setMode(path, plant == Plant::GroupWritableFile ? 0660 : 0606);
        break;
    case Plant::OthersFolder:
        writeFileBytes(path, validContent(file));
        setMode(folder, 0755);
        // The file is handed over with its folder, as it would be if the other user had made both.
        othersEntries = {folder, path};
        break;
    case Plant::LinkAtFile:
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(target, path));
        break;
    case Plant::LinkAtFolder:
        QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
        QVERIFY(QFile::link(elsewhere, folder));
        break;
    }
    // Both contents are noted before any reader or saver runs, for the comparisons at the end.
    const QByteArray targetBefore = fileBytes(target);
    const QByteArray before = fileBytes(path);

    const OrdinaryUser user(files().folder(), othersEntries);
    if (!othersEntries.isEmpty() && !user.switched())
        QSKIP("only root can plant files of another user");

    // Must come before the save, which in the replacing rows puts readable values at the same
    // path.
    QVERIFY2(!readsValues(file), "planted values were read");

    const QString message = save(file);
    if (reason.isEmpty()) {
        QVERIFY2(message.isEmpty(), qPrintable(message));
        const struct stat status = statusOf(path);
        // Regular type, own user and mode 0600 together show a new file in place of the planted
        // one: writing into another user's file would have left its owner as it was.
        QVERIFY(S_ISREG(status.st_mode));
        QCOMPARE(status.st_uid, ::geteuid());
        QCOMPARE(modeOf(path), 0600u);
        QVERIFY(readsSaved(file));
    } else {
        QVERIFY2(message.contains(reason), qPrintable(message));
        // The message has to name the entry at fault: the file's path for a link at the file, and
        // the folder in the two folder rows.
        const QString named = plant == Plant::LinkAtFile ? path : folder;
        QVERIFY2(message.contains(named), qPrintable(message));
        QCOMPARE(fileBytes(path), before);
    }
    // Holds for all rows, but matters for the links: neither reading nor saving may alter the file
    // they lead to.
    QCOMPARE(fileBytes(target), targetBefore);
    if (plant == Plant::LinkAtFile)
        QVERIFY(QFileInfo(path).isSymLink());
}

void UserFilesTest::staleTemporariesAreRemoved_data()
{
    QTest::addColumn<UserFile>("file");
    QTest::addColumn<Trigger>("trigger");

    for (const auto& [file, fileName] : {std::pair{UserFile::Settings, "settings file"},
                                         std::pair{UserFile::ApplicationSettings, "INI"}}) {
        QTest::addRow("%s, before a save", fileName) << file << Trigger::Save;
        QTest::addRow("%s, at the start", fileName) << file << Trigger::Start;
    }
}

void UserFilesTest::staleTemporariesAreRemoved()
{
    QFETCH(UserFile, file);
    QFETCH(Trigger, trigger);
    const QString path = pathOf(file);
    writeFileBytes(path, validContent(file));
    // A whole older file under a temporary's name, as a save cut short leaves it.
    const QString stale = path + u".Ab12Cd"_s;
    writeFileBytes(stale, "older values"_ba);
    // Of the right name but not the user's own leftovers, or of another name: all stay.
    const QString othersFile = path + u".Xy34Zw"_s;
    writeFileBytes(othersFile, "another user's"_ba);
    const QString outside = files().folder() + u"/outside"_s;
    writeFileBytes(outside, "kept"_ba);
    // A link with a temporary's name. Afterwards the link has to be there still, and the file it
    // points to has to keep its bytes.
    const QString link = path + u".Ln56Kq"_s;
    QVERIFY(QFile::link(outside, link));
    const QString folder = path + u".Fo78Ld"_s;
    QVERIFY(QDir().mkpath(folder));
    // Near misses of a dot followed by six letters or digits: `.bak` is too short, `.Ab12Cd9` has
    // seven characters, `.Ab-2Cd` has a hyphen and the last lacks the dot.
    const QStringList otherNames{path + u".bak"_s, path + u".Ab12Cd9"_s, path + u".Ab-2Cd"_s,
                                 path + u"Ab12Cd"_s};
    for (const QString& name : otherNames)
        writeFileBytes(name, "kept"_ba);

    {
        // The inner block limits the lifetime of this object to the cleaning and the checks that
        // depend on it.
        const OrdinaryUser user(files().folder(), {othersFile});
        if (trigger == Trigger::Save) {
            QCOMPARE(save(file), QString());
        } else if (file == UserFile::Settings) {
            morvik::removeInterruptedSettingsSaves();
        } else {
            morvik::removeInterruptedApplicationSettingsSaves();
        }
        QVERIFY2(!QFileInfo::exists(stale), qPrintable(stale));
        // Without a switch this file belongs to the current user like any other leftover, so it
        // cannot be expected to stay.
        if (user.switched())
            QVERIFY(QFileInfo::exists(othersFile));
    }
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(fileBytes(outside), "kept"_ba);
    QVERIFY(QFileInfo(folder).isDir());
    for (const QString& name : otherNames)
        QVERIFY2(QFileInfo::exists(name), qPrintable(name));
}

void UserFilesTest::liveWritersTemporaryIsKept_data()
{
    QTest::addColumn<UserFile>("file");
    QTest::addColumn<Trigger>("trigger");

    QTest::newRow("settings file, before a save") << UserFile::Settings << Trigger::Save;
    QTest::newRow("settings file, at the start") << UserFile::Settings << Trigger::Start;
    // A save would wait for the writer; the start does not.
    QTest::newRow("INI, at the start") << UserFile::ApplicationSettings << Trigger::Start;
}

void UserFilesTest::liveWritersTemporaryIsKept()
{
    QFETCH(UserFile, file);
    QFETCH(Trigger, trigger);
    const QString path = pathOf(file);
    writeFileBytes(path, validContent(file));
    const QString temporary = path + u".Ab12Cd"_s;
    writeFileBytes(temporary, "being written"_ba);

    // A writer of the settings file holds a lock on its temporary file; QSettings holds the
    // INI's lock file while it writes.
    QFile held(temporary);
    // Stays open to the end of the slot, since closing it would give up the lock. A flock lock
    // belongs to the open file and not to the process, so code in this same process that opens the
    // file again meets the lock as it would meet another program's.
    QVERIFY(held.open(QIODevice::ReadOnly));
    // Constructing it locks nothing; only the INI row takes the lock below. Its destructor
    // releases it, so it too has to outlive the calls.
    QLockFile iniLock(path + u".lock"_s);
    if (file == UserFile::Settings)
        QCOMPARE(::flock(held.handle(), LOCK_EX), 0);
    else
        QVERIFY(iniLock.tryLock(0));

    if (trigger == Trigger::Save)
        QCOMPARE(save(file), QString());
    else if (file == UserFile::Settings)
        morvik::removeInterruptedSettingsSaves();
    else
        morvik::removeInterruptedApplicationSettingsSaves();

    // Compares the bytes and not just the presence, so a file that was removed and made again, or
    // emptied, would be noticed.
    QCOMPARE(fileBytes(temporary), "being written"_ba);
}

void UserFilesTest::killedSaveLeavesNothingBehind()
{
    // A second application saving over and over is stopped at random moments; each time it
    // is caught in the middle of a save, its temporary file is kept while it lives and is a
    // leftover once it has been killed.
    constexpr int wantedKills = 10;
    const QString settingsFile = files().settingsFile();
    int kills = 0;
    // Up to 500 tries for ten kills, because many stops may fall between two saves. The settings
    // file stays from one try to the next.
    for (int attempt = 0; attempt < 500 && kills < wantedKills; ++attempt) {
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(QStringLiteral(MORVIK_SETTINGS_WRITER),
                     {settingsFile, files().keyFile(), u"A"_s, u"1000000"_s});
        QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
        const auto pid = static_cast<pid_t>(writer.processId());
        // Covers each way out of the loop body, including `continue` and a failed check. SIGKILL
        // ends even a stopped process, so no writer is left behind to disturb the next try.
        const auto killWriter = qScopeGuard([&] {
            ::kill(pid, SIGKILL);
            writer.waitForFinished();
        });
        // Waits from 20 ms to just under 50 ms, so the stop falls at a different point of the
        // writer's work each time.
        QThread::usleep(20000 + QRandomGenerator::global()->bounded(30000U));
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        // kill returns before the process has necessarily stopped. Without this wait the writer
        // could still rename or remove the temporary file between the listing and the probe.
        QTRY_VERIFY(isStopped(pid));

        const QStringList temporaries = temporariesOf(settingsFile);
        if (temporaries.size() != 1)
            continue; // between two saves
        const QString temporary = QFileInfo(settingsFile).path() + u"/"_s + temporaries.first();
        // Asks for a shared lock without waiting, which fails while the writer holds its exclusive
        // one. Getting it means that the file is not protected yet, so the try is given up, and
        // the lock goes with `probe`.
        QFile probe(temporary);
        // Right after its creation a temporary file is not locked yet, and may be taken.
        if (!probe.open(QIODevice::ReadOnly) || ::flock(probe.handle(), LOCK_SH | LOCK_NB) == 0)
            continue;
        probe.close();
        // The stopped writer still holds its lock, so this call has to pass over the file. The
        // same call after the kill has to remove it.
        morvik::removeInterruptedSettingsSaves();
        QVERIFY2(QFileInfo::exists(temporary), "the temporary file of a live writer was removed");

        QCOMPARE(::kill(pid, SIGKILL), 0);
        // Waits for the end of the process: only then has the kernel closed its files and released
        // the lock that marks the temporary as in use.
        QVERIFY(writer.waitForFinished());
        ++kills;
        morvik::removeInterruptedSettingsSaves();
        QCOMPARE(temporariesOf(settingsFile), QStringList());
        // The file may be missing if the writer was caught in its very first save. If it is there,
        // it has to hold one complete set of values and not part of one.
        if (QFileInfo::exists(settingsFile))
            QCOMPARE(morvik::readSettingsFile(),
                     (ConnectionSettings{u"server-A"_s, u"user-A"_s, u"password-A"_s}));
    }
    // Guards against an empty success: if all 500 tries ended in `continue`, none of the checks
    // above would have run.
    QVERIFY2(kills > 0, "the writer was never caught in the middle of a save");
}

void UserFilesTest::pipeInPlaceOfAFileIsNotRead_data()
{
    QTest::addColumn<UserFile>("file");
    QTest::newRow("settings file") << UserFile::Settings;
    QTest::newRow("INI") << UserFile::ApplicationSettings;
}

void UserFilesTest::pipeInPlaceOfAFileIsNotRead()
{
    QFETCH(UserFile, file);
    const QString path = pathOf(file);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // The pipe is the user's own and has mode 0600, so its type is the only ground for refusing
    // it.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    // Opening a pipe for reading would wait for a writer that never comes.
    QVERIFY2(!readsValues(file), "values were read from a pipe");
    // Unlike a regular file with the wrong owner or mode, a pipe is not replaced: the save has to
    // refuse as well.
    const QString message = save(file);
    QVERIFY2(message.contains(u"not a regular file"_s), qPrintable(message));
    QVERIFY(!QFileInfo(path).isFile());
}

void UserFilesTest::relativeXdgFoldersAreIgnored_data()
{
    QTest::addColumn<QByteArray>("configHome");
    QTest::addColumn<QByteArray>("dataHome");
    QTest::addColumn<QString>("configFolder"); // under HOME when relative
    QTest::addColumn<QString>("dataFolder");

    // A null QByteArray stands for a variable that is not set, and an empty one for a variable set
    // to nothing. Both have to lead to the defaults under HOME.
    QTest::newRow("unset") << QByteArray() << QByteArray() << u".config"_s << u".local/share"_s;
    QTest::newRow("empty") << ""_ba
                           << ""_ba << u".config"_s << u".local/share"_s;
    // The trailing slash of the data folder must not show up in the resulting path.
    QTest::newRow("absolute") << "/srv/cfg"_ba
                              << "/srv/data/"_ba << u"/srv/cfg"_s << u"/srv/data"_s;
    QTest::newRow("relative") << "rel/cfg"_ba
                              << "../data"_ba << u".config"_s << u".local/share"_s;
    // The tilde is expanded by a shell and not by the environment, so `~/data` is a relative path
    // like the others.
    QTest::newRow("dot and tilde") << "./cfg"_ba
                                   << "~/data"_ba << u".config"_s << u".local/share"_s;
}

void UserFilesTest::relativeXdgFoldersAreIgnored()
{
    QFETCH(QByteArray, configHome);
    QFETCH(QByteArray, dataHome);
    QFETCH(QString, configFolder);
    QFETCH(QString, dataFolder);
    // Taken before m_files is reset, as files() may not be called afterwards. The folder is not
    // created here: only paths are compared.
    const QString home = files().folder() + u"/home"_s;
    m_files.reset(); // the default locations
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    // The environment belongs to the whole process, so it is put back even when a check fails.
    // qgetenv gives null for a variable that was not set, which is then unset again instead of
    // being left empty.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        for (const auto& [name, value] :
             {std::pair{"XDG_CONFIG_HOME", oldConfig}, std::pair{"XDG_DATA_HOME", oldData}}) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    });
    qputenv("HOME", home.toLocal8Bit());
    for (const auto& [name, value] :
         {std::pair{"XDG_CONFIG_HOME", configHome}, std::pair{"XDG_DATA_HOME", dataHome}}) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    const QDir homeFolder(home);
    // QDir::filePath returns an absolute argument unchanged: `/srv/cfg` stays as it is, while
    // `.config` becomes a folder under the temporary HOME.
    const QString config = homeFolder.filePath(configFolder);
    const QString data = homeFolder.filePath(dataFolder);
    // Asked for only after the variables are set, since the expected paths depend on them.
    const morvik::UserFileLocations& locations = morvik::userFileLocations();
    QCOMPARE(locations.settingsFile(), config + u"/Morvik/Label.txt"_s);
    QCOMPARE(locations.applicationSettingsFile(), config + u"/Morvik/Morvik.ini"_s);
    QCOMPARE(locations.keyFile(), data + u"/Morvik/settings.key"_s);
}

// Creates a QCoreApplication, so these tests need no display. The moc output is included below
// because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(UserFilesTest)
#include "tst_userfiles.moc"
