/*
 * Opens per-user folders through a descriptor and checks the opened object rather than its path,
 * so callers go on working in the very folder that was checked. openPrivateFolder() opens first,
 * creates missing folders only after ENOENT, opens again, and then looks at owner and mode.
 * Failures come back as texts that systemReason() makes from errno, so errno has to be saved
 * before another call can change it.
 */
#include "PrivateFolder.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

bool isSymbolicLink(const QByteArray& nativePath)
{
    struct stat status {};
    return ::lstat(nativePath.constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Creates `folder` and whatever parents are missing, each with mode 0700. Returns the reason
// it failed, or an empty text.
QString createFolders(const QString& folder)
{
    const QFileInfo info(folder);
    // isDir() follows links, so a parent that is a link to a folder counts as present.
    if (info.isDir())
        return {};
    const QString parent = info.absolutePath();
    // The root is its own parent, which ends the recursion. With only /a present, /a/b/c first
    // makes /a/b, then /a/b/c.
    if (parent != info.absoluteFilePath()) {
        if (QString reason = createFolders(parent); !reason.isEmpty())
            return reason;
    }
    const QByteArray nativeFolder = QFile::encodeName(folder);
    if (::mkdir(nativeFolder.constData(), 0700) == 0) {
        ::chmod(nativeFolder.constData(), 0700); // whatever the umask took away
        return {};
    }
    const int error = errno;
    // Someone else may have made it in the meantime; a file in its place is no folder.
    if (error == EEXIST && QFileInfo(folder).isDir())
        return {};
    // EEXIST here means that something other than a folder holds the name, so ENOTDIR gives the
    // clearer reason.
    return u"cannot create the folder %1: %2"_s.arg(
        folder, systemReason(error == EEXIST ? ENOTDIR : error));
}

int openFolder(const QByteArray& nativeFolder)
{
    return ::open(nativeFolder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

QString systemReason(int errorNumber)
{
    return QString::fromStdString(std::generic_category().message(errorNumber));
}

// The source is left at -1, so its destructor closes nothing and the descriptor has one owner.
Descriptor::Descriptor(Descriptor&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    // Without this test a self-move would close the descriptor and keep its stale number.
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

Descriptor::~Descriptor()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

OpenFolder openPrivateFolder(const QString& folder, FolderCreation creation)
{
    const QByteArray nativeFolder = QFile::encodeName(folder);
    Descriptor descriptor(openFolder(nativeFolder));
    if (!descriptor.isOpen() && errno == ENOENT) {
        if (creation == FolderCreation::Never)
            return {};
        if (QString reason = createFolders(folder); !reason.isEmpty())
            return {Descriptor(), reason};
        // The folder just made is opened under the same flags, so a link put there meanwhile is
        // refused too.
        descriptor = Descriptor(openFolder(nativeFolder));
    }
    if (!descriptor.isOpen()) {
        // Saved first, since the lstat() in isSymbolicLink() may overwrite errno.
        const int error = errno;
        // O_NOFOLLOW together with O_DIRECTORY reports a link as "Not a directory".
        if (isSymbolicLink(nativeFolder))
            return {Descriptor(), u"the folder %1 is a symbolic link"_s.arg(folder)};
        return {Descriptor(), u"cannot use the folder %1: %2"_s.arg(folder, systemReason(error))};
    }

    // Mode 0755 has the bits 055 for others and becomes 0700; 0550 becomes 0500.
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0)
        return {Descriptor(), u"cannot use the folder %1: %2"_s.arg(folder, systemReason(errno))};
    // Its owner could put anything in it, at any moment.
    if (status.st_uid != ::geteuid())
        return {Descriptor(), u"the folder %1 belongs to another user"_s.arg(folder)};
    // Narrowed, never widened: a folder its owner made read-only stays so.
    if ((status.st_mode & 077) != 0 && ::fchmod(descriptor.get(), status.st_mode & 0700) != 0)
        return {Descriptor(),
                u"others may use the folder %1 and it cannot be made private: %2"_s.arg(
                    folder, systemReason(errno))};
    return {std::move(descriptor), {}};
}

QString createPrivateFolder(const QString& folder)
{
    return openPrivateFolder(folder, FolderCreation::IfMissing).reason;
}

QString makePrivateFile(const QString& path)
{
    // Without O_TRUNC an existing file keeps its content. O_NONBLOCK keeps a pipe without a reader
    // from blocking the open.
    const int descriptor = ::open(QFile::encodeName(path).constData(),
                                  O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ELOOP)
            return u"%1 is a symbolic link"_s.arg(path);
        return u"cannot create %1: %2"_s.arg(path, systemReason(error));
    }
    // The mode given to open() counts only for a new file; this narrows one that already existed.
    const bool narrowed = ::fchmod(descriptor, 0600) == 0;
    // Kept before close() can change it; it has meaning only when fchmod() failed.
    const int error = errno;
    ::close(descriptor);
    if (!narrowed)
        return u"cannot make %1 private: %2"_s.arg(path, systemReason(error));
    return {};
}

} // namespace morvik
