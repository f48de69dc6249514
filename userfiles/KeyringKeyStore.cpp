#include "KeyringKeyStore.h"

#include "DesktopKeyring.h"
#include "Errors.h"
#include "FileKeyStore.h"

#include <QByteArray>

#include <algorithm>
#include <mutex>
#include <utility>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

// Threads of one process take their turn: two first protections must not store two keys.
std::mutex protectionMutex;

[[noreturn]] void failOnKeyring(const QString& reason)
{
    throw KeyringError(u"Cannot use the desktop keyring: %1"_s.arg(reason), keyringServiceName());
}

KeyLookup keyFromKeyring()
{
    KeyringEntry entry = readKeyringEntry();
    switch (entry.outcome) {
    case KeyringEntry::Outcome::Missing:
        return NoKey{};
    case KeyringEntry::Outcome::Failed:
        return UnusableKey{entry.failureReason};
    case KeyringEntry::Outcome::Found:
        break;
    }
    const bool sized = entry.data.size() == static_cast<qsizetype>(SecretKey::size());
    SecretKey key;
    if (sized)
        std::copy_n(entry.data.constData(), SecretKey::size(), key.data());
    sodium_memzero(entry.data.data(), static_cast<std::size_t>(entry.data.size()));
    if (!sized)
        return UnusableKey{
            u"its entry for Morvik does not hold a key of %1 bytes"_s.arg(SecretKey::size())};
    return key;
}

QByteArray keyBytes(const SecretKey& key)
{
    return QByteArray(reinterpret_cast<const char*>(key.data()),
                      static_cast<qsizetype>(SecretKey::size()));
}

} // namespace

KeyringKeyStore::KeyringKeyStore(QString keyFile)
    : m_keyFile(std::move(keyFile))
{
}

std::vector<SecretKey> KeyringKeyStore::keysForRecovery() const
{
    std::vector<SecretKey> keys;
    KeyLookup stored = NoKey{};
    try {
        stored = keyFromKeyring();
    } catch (const CancelledError&) {
        // As a keyring that cannot be reached: lines sealed under it read as they stand.
    }
    if (const auto* key = std::get_if<SecretKey>(&stored))
        keys.push_back(*key);
    KeyLookup file = readKeyFile(m_keyFile);
    if (const auto* key = std::get_if<SecretKey>(&file);
        key && std::find(keys.begin(), keys.end(), *key) == keys.end())
        keys.push_back(*key);
    return keys;
}

SecretKey KeyringKeyStore::keyForProtection() const
{
    const std::lock_guard lock(protectionMutex);
    KeyLookup stored = keyFromKeyring();
    if (const auto* unusable = std::get_if<UnusableKey>(&stored))
        failOnKeyring(unusable->reason);
    removeStaleKeyCopies(m_keyFile);
    KeyLookup file = readKeyFile(m_keyFile);

    if (const auto* key = std::get_if<SecretKey>(&stored)) {
        // A move that stopped after the key was stored is finished here. A file that holds
        // another key stays: lines may be sealed under it, and they still open.
        if (const auto* fileKey = std::get_if<SecretKey>(&file); fileKey && *fileKey == *key)
            removeKeyFile(m_keyFile);
        return *key;
    }
    if (const auto* unusable = std::get_if<UnusableKey>(&file))
        failOnKeyFile(m_keyFile, unusable->reason);
    if (const auto* fileKey = std::get_if<SecretKey>(&file)) {
        const SecretKey kept = storeAndCheck(*fileKey);
        // A file that cannot be removed now is removed on a later protection (above).
        if (kept == *fileKey)
            removeKeyFile(m_keyFile);
        return kept;
    }
    SecretKey fresh;
    randombytes_buf(fresh.data(), fresh.size());
    return storeAndCheck(fresh);
}

// Stores the key and reads it back: the key the keyring holds afterwards, which is another
// one only when another process stored its key at the same moment. Nothing is stored in a
// locked keyring: the entry it seemed to lack may only be hidden, and would be overwritten.
SecretKey KeyringKeyStore::storeAndCheck(const SecretKey& key) const
{
    if (const QString locked = keyringLockedReason(); !locked.isEmpty())
        failOnKeyring(locked);
    QByteArray bytes = keyBytes(key);
    const QString reason = writeKeyringEntry(bytes);
    sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    if (!reason.isEmpty())
        failOnKeyring(reason);
    KeyLookup readBack = keyFromKeyring();
    if (const auto* unusable = std::get_if<UnusableKey>(&readBack))
        failOnKeyring(unusable->reason);
    if (std::holds_alternative<NoKey>(readBack))
        failOnKeyring(u"the key it was given cannot be read back"_s);
    return std::get<SecretKey>(readBack);
}

} // namespace morvik
