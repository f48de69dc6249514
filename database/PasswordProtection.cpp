#include "PasswordProtection.h"

#include "DatabaseError.h"
#include "LocaleText.h"
#include "PrivateFolder.h"
#include "UserFileLocations.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

constexpr qsizetype nonceSize = crypto_secretbox_NONCEBYTES;
constexpr qsizetype tagSize = crypto_secretbox_MACBYTES;

// The key bytes, wiped when they go out of scope.
class SecretKey {
public:
    SecretKey() = default;
    SecretKey(const SecretKey& other) = default;
    SecretKey& operator=(const SecretKey& other) = default;
    ~SecretKey() { sodium_memzero(m_bytes.data(), m_bytes.size()); }

    unsigned char* data() noexcept { return m_bytes.data(); }
    const unsigned char* data() const noexcept { return m_bytes.data(); }
    static constexpr std::size_t size() noexcept { return crypto_secretbox_KEYBYTES; }

private:
    std::array<unsigned char, crypto_secretbox_KEYBYTES> m_bytes{};
};

struct NoKey {};
struct UnusableKey {
    QString reason;
};
using KeyLookup = std::variant<SecretKey, NoKey, UnusableKey>;

// A file descriptor that closes itself.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) noexcept
        : m_descriptor(descriptor)
    {
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    int get() const noexcept { return m_descriptor; }

private:
    int m_descriptor;
};

unsigned char* bytes(QByteArray& array)
{
    return reinterpret_cast<unsigned char*>(array.data());
}

const unsigned char* bytes(const QByteArray& array)
{
    return reinterpret_cast<const unsigned char*>(array.constData());
}

unsigned long long length(qsizetype size)
{
    return static_cast<unsigned long long>(size);
}

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

void requireSodium()
{
    if (!sodiumReady())
        throw DatabaseError(u"Cannot protect the password: libsodium failed to initialise"_s);
}

[[noreturn]] void failOnKey(const QString& path, const QString& reason)
{
    throw DatabaseError(u"Cannot use the password key %1: %2"_s.arg(path, reason));
}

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

KeyLookup readKey(const QString& path)
{
    // Non-blocking, so that a pipe in the key's place cannot hang the open.
    const FileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        const int error = errno;
        if (error == ENOENT)
            return NoKey{};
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

bool writeAll(int descriptor, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0) {
            errno = EIO; // no progress and no reason given
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Writes a fresh key under a temporary name and links it to its final name, so the key file
// appears complete or not at all, and of two processes racing here only one key wins.
KeyLookup createKey(const QString& path)
{
    if (const QString reason = createPrivateFolder(QFileInfo(path).absolutePath());
        !reason.isEmpty())
        failOnKey(path, reason);

    QByteArray temporaryName = QFile::encodeName(path) + ".XXXXXX"_ba;
    const FileDescriptor file(::mkostemp(temporaryName.data(), O_CLOEXEC));
    if (file.get() < 0)
        failOnKey(path, u"cannot create it: %1"_s.arg(systemReason(errno)));

    // Whatever happens next, the temporary name goes again.
    struct TemporaryName {
        const char* name;
        ~TemporaryName() { ::unlink(name); }
    } const removeTemporary{temporaryName.constData()};

    SecretKey key;
    randombytes_buf(key.data(), key.size());
    if (::fchmod(file.get(), 0600) != 0 || !writeAll(file.get(), key.data(), key.size()) ||
        ::fsync(file.get()) != 0)
        failOnKey(path, u"cannot write it: %1"_s.arg(systemReason(errno)));

    if (::link(temporaryName.constData(), QFile::encodeName(path).constData()) == 0)
        return key;
    if (errno == EEXIST)
        return readKey(path); // another process was first: use its key
    failOnKey(path, u"cannot create it: %1"_s.arg(systemReason(errno)));
}

SecretKey keyForProtection(const QString& path)
{
    KeyLookup lookup = readKey(path);
    if (std::holds_alternative<NoKey>(lookup))
        lookup = createKey(path);
    // Never replace an unusable key: lines sealed under it would become unreadable.
    if (const auto* unusable = std::get_if<UnusableKey>(&lookup))
        failOnKey(path, unusable->reason);
    if (std::holds_alternative<NoKey>(lookup))
        failOnKey(path, u"it vanished right after it was created"_s);
    return std::get<SecretKey>(lookup);
}

} // namespace

QString protectPassword(const QString& password)
{
    requireSodium();
    const SecretKey key = keyForProtection(userFileLocations().keyFile());

    QByteArray plain = password.toLocal8Bit();
    QByteArray sealed(nonceSize + tagSize + plain.size(), Qt::Uninitialized);
    randombytes_buf(bytes(sealed), nonceSize);
    crypto_secretbox_easy(bytes(sealed) + nonceSize, bytes(plain), length(plain.size()),
                          bytes(sealed), key.data());
    sodium_memzero(plain.data(), length(plain.size()));
    return QString::fromLatin1(sealed.toBase64());
}

QString recoverPassword(const QString& line)
{
    // toLatin1 would silently turn other characters into '?'; such a line is no Base64.
    for (const QChar character : line) {
        if (character.unicode() > 0xff)
            return line;
    }
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(line.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || (*decoded).size() < nonceSize + tagSize || !sodiumReady())
        return line;
    const QByteArray& sealed = *decoded;

    const KeyLookup lookup = readKey(userFileLocations().keyFile());
    const auto* key = std::get_if<SecretKey>(&lookup);
    if (!key)
        return line;

    QByteArray plain(sealed.size() - nonceSize - tagSize, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(bytes(plain), bytes(sealed) + nonceSize,
                                   length(sealed.size() - nonceSize), bytes(sealed),
                                   key->data()) != 0)
        return line;
    QString password = localText(plain);
    sodium_memzero(plain.data(), length(plain.size()));
    return password;
}

} // namespace morvik
