/*
 * Turns a password into one Base64 line and back with libsodium's secret-key encryption. The
 * sealed bytes are a random nonce, then the authentication tag, then the ciphertext. Both
 * directions use the installed store, or else one chosen for that call. Sealing throws when no key
 * can be had, while opening hands back the line unchanged when it cannot be opened.
 */
#include "PasswordProtection.h"

#include "Errors.h"
#include "FileKeyStore.h"
#include "KeyStore.h"
#include "LocaleText.h"
#include "UserFileLocations.h"

#include <QByteArray>

#include <sodium.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

constexpr qsizetype nonceSize = crypto_secretbox_NONCEBYTES;
constexpr qsizetype tagSize = crypto_secretbox_MACBYTES;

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
    // The static runs sodium_init once, even when threads arrive together. It returns 1 if the
    // library was already initialised, so only a negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

void requireSodium()
{
    if (!sodiumReady())
        throw Failure(u"Cannot protect the password: libsodium failed to initialise."_s);
}

// The installed store, else the one chosen now, owned by `chosen`.
const KeyStore& keyStore(std::unique_ptr<KeyStore>& chosen)
{
    if (const KeyStore* installed = installedKeyStore())
        return *installed;
    chosen = chooseKeyStore();
    return *chosen;
}

} // namespace

QString protectPassword(const QString& password)
{
    requireSodium();
    std::unique_ptr<KeyStore> chosen;
    const SecretKey key = keyStore(chosen).keyForProtection();

    QByteArray plain = password.toLocal8Bit();
    // An 8-byte password takes 24 + 16 + 8 = 48 bytes here, which become 64 Base64 characters.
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
    // Fewer than 24 + 16 = 40 bytes cannot hold a nonce and a tag; exactly 40 is a sealed empty
    // password.
    if (!decoded || (*decoded).size() < nonceSize + tagSize || !sodiumReady())
        return line;
    const QByteArray& sealed = *decoded;

    std::unique_ptr<KeyStore> chosen;
    for (const SecretKey& key : keyStore(chosen).keysForRecovery()) {
        QByteArray plain(sealed.size() - nonceSize - tagSize, Qt::Uninitialized);
        // The tag does not verify under a wrong key or for altered bytes, so a failure here just
        // moves on to the next key.
        if (crypto_secretbox_open_easy(bytes(plain), bytes(sealed) + nonceSize,
                                       length(sealed.size() - nonceSize), bytes(sealed),
                                       key.data()) != 0)
            continue;
        QString password = localText(plain);
        sodium_memzero(plain.data(), length(plain.size()));
        return password;
    }
    return line;
}

void removeStaleKeyCopies()
{
    removeStaleKeyCopies(userFileLocations().keyFile());
}

} // namespace morvik
