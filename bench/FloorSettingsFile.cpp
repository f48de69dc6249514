/*
 * Keeps one set of connection settings in a folder as three text lines, with the password sealed
 * by libsodium. The constructor lays down the key that both other operations load again from disk.
 * Saving seals the password, fills a partial file and renames it into place; reading undoes the
 * steps in reverse and rebuilds the settings. Descriptors close themselves, and each failed step
 * throws through fail().
 */
#include "FloorSettingsFile.h"

#include <QFile>
#include <QList>

#include <array>
#include <stdexcept>

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace morvik::bench {
namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;
// A sealed password is the nonce, then the tag, then the ciphertext. With 24 and 16 bytes, a
// 6-byte password takes 46 bytes, or 64 characters in Base64.
constexpr qsizetype nonceSize = crypto_secretbox_NONCEBYTES;
constexpr qsizetype tagSize = crypto_secretbox_MACBYTES;
const char keyName[] = "floor.key";
const char fileName[] = "floor.txt";
const char partialName[] = "floor.txt.partial";

[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string("the floor's settings: ") + what);
}

// Closes the descriptor it holds.
struct Descriptor {
    int fd;
    // Takes ownership of the descriptor. When it throws on a negative one, the destructor does not
    // run, so nothing invalid is closed.
    explicit Descriptor(int descriptor)
        : fd(descriptor)
    {
        if (fd < 0)
            fail("cannot open a file");
    }
    ~Descriptor() { ::close(fd); }
    // A copy would close the same descriptor a second time.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

void writeAll(int fd, const QByteArray& bytes)
{
    // A short write counts as a failure too; the rest is not retried.
    if (::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())) != bytes.size())
        fail("cannot write a file");
}

QByteArray readAll(int fd)
{
    QByteArray content;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0)
            fail("cannot read a file");
        if (got == 0)
            return content;
        content.append(buffer, got);
    }
}

Key readKey(int folder)
{
    const Descriptor file(::openat(folder, keyName, O_RDONLY | O_CLOEXEC));
    Key key{};
    // A read error ends here as well as a short file; bytes beyond the key's length are ignored.
    if (::read(file.fd, key.data(), key.size()) != static_cast<ssize_t>(key.size()))
        fail("the key file is short");
    return key;
}

} // namespace

FloorSettingsFile::FloorSettingsFile(const QString& folder)
    : m_folder(QFile::encodeName(folder))
{
    // A repeated call returns 1, so only a negative result is a failure.
    if (sodium_init() < 0)
        fail("libsodium failed to initialise");
    const Descriptor opened(::open(m_folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // O_TRUNC replaces the key of an earlier object on this folder, and a password sealed under
    // that key no longer unseals.
    const Descriptor file(
        ::openat(opened.fd, keyName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    Key key{};
    crypto_secretbox_keygen(key.data());
    writeAll(file.fd, QByteArray(reinterpret_cast<const char*>(key.data()), key.size()));
}

void FloorSettingsFile::write(const ConnectionSettings& settings) const
{
    const Descriptor folder(::open(m_folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Key key = readKey(folder.fd);
    const QByteArray plain = settings.password.toUtf8();
    QByteArray sealed(nonceSize + tagSize + plain.size(), Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(sealed.data());
    // Secretbox needs a new nonce for each message under one key. It is stored unencrypted in
    // front, where read() finds it.
    randombytes_buf(bytes, nonceSize);
    crypto_secretbox_easy(bytes + nonceSize, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<unsigned long long>(plain.size()), bytes, key.data());
    const QByteArray content = settings.server.toUtf8() + "\r\n" + settings.user.toUtf8() + "\r\n" +
                               sealed.toBase64() + "\r\n";
    {
        // The block ends before the rename, so the file is synced and closed by the time it gets
        // its final name.
        const Descriptor file(
            ::openat(folder.fd, partialName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        writeAll(file.fd, content);
        if (::fsync(file.fd) != 0)
            fail("cannot sync the file");
    }
    if (::renameat(folder.fd, partialName, folder.fd, fileName) != 0 || ::fsync(folder.fd) != 0)
        fail("cannot put the file in place");
}

ConnectionSettings FloorSettingsFile::read() const
{
    const Descriptor folder(::open(m_folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QByteArray content;
    {
        const Descriptor file(::openat(folder.fd, fileName, O_RDONLY | O_CLOEXEC));
        content = readAll(file.fd);
    }
    // A file from write() splits into four pieces, the last one empty after the final line break.
    const QList<QByteArray> lines = content.split('\n');
    if (lines.size() < 3)
        fail("the file is short");
    const auto line = [&lines](int index) {
        return lines[index].chopped(lines[index].endsWith('\r') ? 1 : 0);
    };
    const QByteArray sealed = QByteArray::fromBase64(line(2));
    // An empty password seals to exactly nonce and tag and passes; anything shorter would make the
    // size of the plain text negative.
    if (sealed.size() < nonceSize + tagSize)
        fail("the password line is no sealed password");
    const Key key = readKey(folder.fd);
    QByteArray plain(sealed.size() - nonceSize - tagSize, Qt::Uninitialized);
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.constData());
    // The tag is checked first, so altered bytes or another key give an error instead of a wrong
    // password.
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(plain.data()), bytes + nonceSize,
            static_cast<unsigned long long>(sealed.size() - nonceSize), bytes, key.data()) != 0)
        fail("the password does not unseal");
    return {QString::fromUtf8(line(0)), QString::fromUtf8(line(1)), QString::fromUtf8(plain)};
}

} // namespace morvik::bench
