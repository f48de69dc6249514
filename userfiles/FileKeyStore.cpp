#include "FileKeyStore.h"

#include "Errors.h"
#include "PrivateFile.h"
#include "PrivateFolder.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

// How often a fresh key is written again when its temporary copy was taken away for stale.
constexpr int writeAttempts = 3;

// Only a key that no one else could have read or replaced protects anything. One that others
// could read is narrowed to its owner before use rather than replaced: a new key would make
// every password sealed under the old one unreadable, while narrowing ends the exposure.
std::optional<UnusableKey> requirePrivateKey(int descriptor)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return UnusableKey{systemReason(errno)};
    if (!S_ISREG(status.st_mode))
        return UnusableKey{u"it is not a regular file"_s};
    if (status.st_uid != ::geteuid())
        return UnusableKey{u"it belongs to another user"_s};
    if ((status.st_mode & 077) != 0 && ::fchmod(descriptor, 0600) != 0)
        return UnusableKey{
            u"others may read it and it cannot be made private: %1"_s.arg(systemReason(errno))};
    return std::nullopt;
}

// Writes a fresh key under a temporary name and links it to its final name, so the key file
// appears complete or not at all, and of two processes racing here only one key wins.
// Nothing when the temporary copy vanished before it was linked (taken for stale).
std::optional<KeyLookup> writeNewKey(const QString& path)
{
    const QFileInfo info(path);
    const OpenFolder folder = openPrivateFolder(info.absolutePath(), FolderCreation::IfMissing);
    if (!folder.reason.isEmpty())
        failOnKeyFile(path, folder.reason);
    const QByteArray name = QFile::encodeName(info.fileName());
    QByteArray temporary;
    const Descriptor file = createLockedTemporary(folder.descriptor, name, temporary);
    if (!file.isOpen())
        failOnKeyFile(path, u"cannot create it: %1"_s.arg(systemReason(errno)));

    // Whatever happens next, the temporary name goes again.
    struct TemporaryName {
        int folder;
        const char* name;
        ~TemporaryName() { ::unlinkat(folder, name, 0); }
    } const removeTemporary{folder.descriptor.get(), temporary.constData()};

    SecretKey key;
    randombytes_buf(key.data(), key.size());
    const QByteArrayView bytes(reinterpret_cast<const char*>(key.data()),
                               static_cast<qsizetype>(key.size()));
    if (::fchmod(file.get(), 0600) != 0 || !writeAll(file.get(), bytes) || ::fsync(file.get()) != 0)
        failOnKeyFile(path, u"cannot write it: %1"_s.arg(systemReason(errno)));

    if (::linkat(folder.descriptor.get(), temporary.constData(), folder.descriptor.get(),
                 name.constData(), 0) == 0)
        return key;
    if (errno == EEXIST)
        return readKeyFile(path); // another process was first: use its key
    if (errno == ENOENT)
        return std::nullopt;
    failOnKeyFile(path, u"cannot create it: %1"_s.arg(systemReason(errno)));
}

KeyLookup createKeyFile(const QString& path)
{
    if (const QString reason = createPrivateFolder(QFileInfo(path).absolutePath());
        !reason.isEmpty())
        failOnKeyFile(path, reason);
    removeStaleKeyCopies(path);
    for (int attempt = 0; attempt < writeAttempts; ++attempt) {
        if (std::optional<KeyLookup> written = writeNewKey(path))
            return *std::move(written);
    }
    failOnKeyFile(path, u"its temporary copy was removed before it was complete"_s);
}

} // namespace

FileKeyStore::FileKeyStore(QString path)
    : m_path(std::move(path))
{
}

std::vector<SecretKey> FileKeyStore::keysForRecovery() const
{
    KeyLookup lookup = readKeyFile(m_path);
    if (auto* key = std::get_if<SecretKey>(&lookup))
        return {*key};
    return {};
}

SecretKey FileKeyStore::keyForProtection() const
{
    KeyLookup lookup = readKeyFile(m_path);
    if (std::holds_alternative<NoKey>(lookup))
        lookup = createKeyFile(m_path);
    if (const auto* unusable = std::get_if<UnusableKey>(&lookup))
        failOnKeyFile(m_path, unusable->reason);
    if (std::holds_alternative<NoKey>(lookup))
        failOnKeyFile(m_path, u"it vanished right after it was created"_s);
    return std::get<SecretKey>(lookup);
}

KeyLookup readKeyFile(const QString& path)
{
    // The key's folder is checked like the settings' folder: a key planted in a folder that
    // others may write, or reached through a link, is not used.
    const QFileInfo info(path);
    const OpenFolder folder = openPrivateFolder(info.absolutePath(), FolderCreation::Never);
    if (!folder.reason.isEmpty())
        return UnusableKey{folder.reason};
    if (folder.descriptor.get() < 0)
        return NoKey{};
    // Non-blocking, so that a pipe in the key's place cannot hang the open; a link is not
    // followed, so that no one can point the key at a file of their choosing.
    const Descriptor file(openForReading(folder.descriptor.get(),
                                         QFile::encodeName(info.fileName()).constData(),
                                         O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (file.get() < 0) {
        const int error = errno;
        if (error == ENOENT)
            return NoKey{};
        if (error == ELOOP)
            return UnusableKey{u"it is a symbolic link"_s};
        return UnusableKey{systemReason(error)};
    }
    if (std::optional<UnusableKey> unusable = requirePrivateKey(file.get()))
        return *std::move(unusable);
    // One byte more than a key, so that a longer file shows as the wrong size.
    std::array<unsigned char, SecretKey::size() + 1> buffer{};
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got = ::read(file.get(), buffer.data() + filled, buffer.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            sodium_memzero(buffer.data(), buffer.size());
            return UnusableKey{systemReason(error)};
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled != SecretKey::size()) {
        sodium_memzero(buffer.data(), buffer.size());
        return UnusableKey{u"the file does not hold a key of %1 bytes"_s.arg(SecretKey::size())};
    }
    SecretKey key;
    std::copy_n(buffer.begin(), SecretKey::size(), key.data());
    sodium_memzero(buffer.data(), buffer.size());
    return key;
}

QString removeKeyFile(const QString& path)
{
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return {};
    return systemReason(errno);
}

void removeStaleKeyCopies(const QString& path)
{
    const QFileInfo info(path);
    const OpenFolder folder = openPrivateFolder(info.absolutePath(), FolderCreation::Never);
    if (folder.descriptor.isOpen())
        removeStaleTemporaries(folder.descriptor, QFile::encodeName(info.fileName()));
}

void failOnKeyFile(const QString& path, const QString& reason)
{
    throw FileError(u"Cannot use the password key %1: %2"_s.arg(path, reason), path);
}

} // namespace morvik
