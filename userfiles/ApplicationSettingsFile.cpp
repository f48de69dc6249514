#include "ApplicationSettingsFile.h"

#include "Application.h"
#include "Errors.h"
#include "IniSettings.h"
#include "PrivateFile.h"
#include "PrivateFolder.h"
#include "UserFileLocations.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

[[noreturn]] void failToWrite(const QString& path, const QString& reason)
{
    throw FileError(
        u"The application settings file %1 could not be written: %2"_s.arg(path, reason), path);
}

// QSettings holds this lock file while it writes the file (through QSaveFile, which takes no
// lock of its own); holding it keeps every such writer out.
void removeTemporariesUnderLock(const Descriptor& folder, const QFileInfo& path)
{
    QLockFile lock(path.filePath() + u".lock"_s);
    if (!lock.tryLock(1000))
        return; // a live writer: its temporary file is no leftover
    removeStaleTemporaries(folder, QFile::encodeName(path.fileName()));
}

// A file of another user, or one others may write, may hold their values: it is not merged
// into the new one. Returns the reason it could not be removed, or an empty text.
QString removeUntrustedFile(const Descriptor& folder, const QByteArray& name)
{
    struct stat status {};
    if (::fstatat(folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        (status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0))
        return {};
    if (::unlinkat(folder.get(), name.constData(), 0) != 0)
        return systemReason(errno);
    return {};
}

// Every key of the opened file, read from the descriptor that was checked; empty without one,
// for a file that does not read as INI text, and for one longer than applicationSettingsLimit.
QVariantMap settingsOf(const Descriptor& file)
{
    if (!file.isOpen())
        return {};
    QByteArray content;
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t count = ::read(file.get(), chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return {};
        if (count == 0)
            break;
        content.append(chunk.data(), count);
        if (content.size() > applicationSettingsLimit)
            return {};
    }
    return parseIniSettings(content).value_or(QVariantMap());
}

} // namespace

QVariantMap readApplicationSettings()
{
    const QFileInfo path(userFileLocations().applicationSettingsFile());
    const OpenFolder folder = openPrivateFolder(path.absolutePath(), FolderCreation::Never);
    if (!folder.descriptor.isOpen())
        return {};
    return settingsOf(openTrustedFile(folder.descriptor, QFile::encodeName(path.fileName())));
}

QVariant readApplicationSetting(const QString& key)
{
    return readApplicationSettings().value(key);
}

QString systemSettingsFile()
{
    // Where QSettings' system scope keeps an INI file: the first folder of XDG_CONFIG_DIRS. It is
    // worked out here rather than asked of a QSettings, which would read the file to answer.
    const QString folders = qEnvironmentVariable("XDG_CONFIG_DIRS");
    QString folder = folders.section(u':', 0, 0);
    if (folder.isEmpty())
        folder = u"/etc/xdg"_s;
    const QString application = QString::fromUtf16(applicationTitle);
    return folder + u'/' + application + u'/' + application + u".ini"_s;
}

QVariantMap readSystemSettings()
{
    const QByteArray path = QFile::encodeName(systemSettingsFile());
    Descriptor file(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_uid != 0 && status.st_uid != ::geteuid()) ||
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    return settingsOf(file);
}

void writeApplicationSetting(const QString& key, const QVariant& value)
{
    const QString file = userFileLocations().applicationSettingsFile();
    const QFileInfo path(file);
    const QByteArray name = QFile::encodeName(path.fileName());
    const OpenFolder folder = openPrivateFolder(path.absolutePath(), FolderCreation::IfMissing);
    if (!folder.descriptor.isOpen())
        failToWrite(file, folder.reason);
    removeTemporariesUnderLock(folder.descriptor, path);
    QString reason = reasonNotToReplace(folder.descriptor, name);
    if (reason.isEmpty())
        reason = removeUntrustedFile(folder.descriptor, name);
    if (reason.isEmpty())
        reason = makePrivateFile(file); // it holds a password, even if a sealed one
    if (!reason.isEmpty())
        failToWrite(file, reason);

    QSettings settings(file, QSettings::IniFormat);
    if (value.isValid())
        settings.setValue(key, value);
    else
        settings.remove(key);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw FileError(
            u"The application settings file %1 could not be written."_s.arg(settings.fileName()),
            file);
}

void removeInterruptedApplicationSettingsSaves()
{
    const QFileInfo path(userFileLocations().applicationSettingsFile());
    const OpenFolder folder = openPrivateFolder(path.absolutePath(), FolderCreation::Never);
    if (folder.descriptor.isOpen())
        removeTemporariesUnderLock(folder.descriptor, path);
}

} // namespace morvik
