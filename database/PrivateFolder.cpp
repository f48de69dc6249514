/*
 * Creates folders and files that only their owner may use, and reports failure as a text instead
 * of throwing. An empty text means success, so callers test isEmpty().
 */
#include "PrivateFolder.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace morvik {

QString systemReason(int errorNumber)
{
    return QString::fromStdString(std::generic_category().message(errorNumber));
}

QString createPrivateFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return {};
    const QString parent = info.absolutePath();
    // Parents come first, since mkdir makes one level only: with just /a present, /a/b/c makes
    // /a/b and then /a/b/c. The root is its own parent, which ends the recursion.
    if (parent != info.absoluteFilePath()) {
        if (QString reason = createPrivateFolder(parent); !reason.isEmpty())
            return reason;
    }
    const QByteArray nativeFolder = QFile::encodeName(folder);
    if (::mkdir(nativeFolder.constData(), 0700) == 0) {
        ::chmod(nativeFolder.constData(), 0700); // whatever the umask took away
        return {};
    }
    // Saved before the file checks below can change errno. They use a new QFileInfo because `info`
    // may have cached that the folder was missing.
    const int error = errno;
    // Someone else may have made it in the meantime; a file in its place is no folder.
    if (error == EEXIST && QFileInfo(folder).isDir())
        return {};
    return u"cannot create the folder %1: %2"_s.arg(
        folder, systemReason(error == EEXIST ? ENOTDIR : error));
}

QString makePrivateFile(const QString& path)
{
    // Without O_TRUNC, existing content stays. O_NOFOLLOW refuses a symbolic link as the last path
    // component, and O_NONBLOCK keeps a pipe without a reader from blocking the open.
    const int descriptor = ::open(QFile::encodeName(path).constData(),
                                  O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (descriptor < 0)
        return u"cannot create %1: %2"_s.arg(path, systemReason(errno));
    const bool narrowed = ::fchmod(descriptor, 0600) == 0;
    // Kept before close, which may overwrite errno.
    const int error = errno;
    ::close(descriptor);
    if (!narrowed)
        return u"cannot make %1 private: %2"_s.arg(path, systemReason(error));
    return {};
}

} // namespace morvik
