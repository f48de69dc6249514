#include "PrivateFile.h"

#include <QRandomGenerator>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

// The six characters QSaveFile and QTemporaryFile put in place of XXXXXX.
constexpr qsizetype temporarySuffixLength = 6;

bool isTemporaryCharacter(char character)
{
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9');
}

bool isTemporaryName(const QByteArray& candidate, const QByteArray& name)
{
    if (candidate.size() != name.size() + 1 + temporarySuffixLength ||
        !candidate.startsWith(name) || candidate.at(name.size()) != '.')
        return false;
    for (qsizetype i = name.size() + 1; i < candidate.size(); ++i) {
        if (!isTemporaryCharacter(candidate.at(i)))
            return false;
    }
    return true;
}

QByteArray temporaryName(const QByteArray& name)
{
    static constexpr char characters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray result = name + '.';
    for (qsizetype i = 0; i < temporarySuffixLength; ++i)
        result += characters[QRandomGenerator::global()->bounded(int(sizeof characters - 1))];
    return result;
}

} // namespace

bool writeAll(int descriptor, QByteArrayView content)
{
    const char* data = content.data();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0) {
            errno = EIO; // no progress and no reason given
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// A cleaner may have taken a file in the moment between its creation and the lock and
// removed it; then another is made.
Descriptor createLockedTemporary(const Descriptor& folder, const QByteArray& name,
                                 QByteArray& temporary)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryName(name);
        Descriptor file(::openat(folder.get(), temporary.constData(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.isOpen()) {
            if (errno == EEXIST)
                continue;
            return file;
        }
        struct stat status {};
        if (::flock(file.get(), LOCK_EX) != 0 || ::fstat(file.get(), &status) != 0) {
            const int error = errno;
            ::unlinkat(folder.get(), temporary.constData(), 0);
            errno = error;
            return Descriptor();
        }
        if (status.st_nlink > 0)
            return file;
    }
    errno = EEXIST;
    return Descriptor();
}

int openForReading(int folder, const char* name, int flags)
{
    // O_NOATIME is for the owner of the file only; others are refused with EPERM.
    const int file = ::openat(folder, name, O_RDONLY | O_NOATIME | flags);
    if (file >= 0 || errno != EPERM)
        return file;
    return ::openat(folder, name, O_RDONLY | flags);
}

Descriptor openTrustedFile(const Descriptor& folder, const QByteArray& name)
{
    Descriptor file(
        openForReading(folder.get(), name.constData(), O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0)
        return Descriptor();
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return Descriptor();
    return file;
}

QString reasonNotToReplace(const Descriptor& folder, const QByteArray& name)
{
    struct stat status {};
    if (::fstatat(folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return {}; // nothing there yet (or unreachable, which the save itself reports)
    if (S_ISLNK(status.st_mode))
        return u"it is a symbolic link"_s;
    if (!S_ISREG(status.st_mode))
        return u"it is not a regular file"_s;
    if (status.st_uid == ::geteuid() &&
        ::faccessat(folder.get(), name.constData(), W_OK, AT_EACCESS) != 0)
        return systemReason(errno);
    return {};
}

QString replaceFile(const Descriptor& folder, const QByteArray& name, const QByteArray& content)
{
    QByteArray temporary;
    const Descriptor file = createLockedTemporary(folder, name, temporary);
    if (!file.isOpen())
        return systemReason(errno);
    // The umask may have narrowed the mode further, never widened it; 0600 whatever it was.
    const bool written =
        ::fchmod(file.get(), 0600) == 0 && writeAll(file.get(), content) &&
        ::fsync(file.get()) == 0 &&
        ::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) == 0;
    if (!written) {
        const int error = errno;
        ::unlinkat(folder.get(), temporary.constData(), 0);
        return systemReason(error);
    }
    ::fsync(folder.get()); // the new name on disk too; the file is in place either way
    return {};
}

void removeStaleTemporaries(const Descriptor& folder, const QByteArray& name)
{
    // The listing works on a descriptor of its own, since closedir() closes it.
    const int listed = openForReading(folder.get(), ".", O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return;
    DIR* const listing = ::fdopendir(listed);
    if (!listing) {
        ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray candidate(entry->d_name);
        if (!isTemporaryName(candidate, name))
            continue;
        const Descriptor file(openForReading(folder.get(), candidate.constData(),
                                             O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        if (!file.isOpen() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
            opened.st_uid != ::geteuid())
            continue;
        // A writer holds its lock until the file has its final name.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Removed only if the name still stands for the file that was checked.
        struct stat named {};
        if (::fstatat(folder.get(), candidate.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            ::unlinkat(folder.get(), candidate.constData(), 0);
    }
    ::closedir(listing);
}

} // namespace morvik
