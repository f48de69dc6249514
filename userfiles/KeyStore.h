#pragma once

#include <QString>

#include <sodium.h>

#include <array>
#include <memory>
#include <variant>
#include <vector>

namespace morvik {

// The bytes of a key that seals the password line, wiped when they go out of scope.
class SecretKey {
public:
    SecretKey() = default;
    SecretKey(const SecretKey& other) = default;
    SecretKey& operator=(const SecretKey& other) = default;
    ~SecretKey() { sodium_memzero(m_bytes.data(), m_bytes.size()); }

    unsigned char* data() noexcept { return m_bytes.data(); }
    const unsigned char* data() const noexcept { return m_bytes.data(); }
    static constexpr std::size_t size() noexcept { return crypto_secretbox_KEYBYTES; }

    // Compares in constant time.
    bool operator==(const SecretKey& other) const noexcept
    {
        return sodium_memcmp(data(), other.data(), size()) == 0;
    }

private:
    std::array<unsigned char, crypto_secretbox_KEYBYTES> m_bytes{};
};

// What looking for a key found: the key, no key at all (none was ever made), or something in
// its place that cannot be used, with the reason.
struct NoKey {};
struct UnusableKey {
    QString reason;
};
using KeyLookup = std::variant<SecretKey, NoKey, UnusableKey>;

// Where the key that seals the password line is kept.
class KeyStore {
public:
    virtual ~KeyStore() = default;
    // The keys a sealed line may be sealed under, the one new lines are sealed under first;
    // empty when there is none or it cannot be had. Never creates a key, never throws.
    virtual std::vector<SecretKey> keysForRecovery() const = 0;
    // The key new lines are sealed under, made once when there is none. Throws FileError or
    // KeyringError with the reason when it can neither be had nor made; an unusable key is never
    // replaced, since lines sealed under it would then stay unreadable for good.
    virtual SecretKey keyForProtection() const = 0;
};

// The store chosen for this moment: the desktop keyring when a Secret Service answers on the
// session bus, else the key file of userFileLocations(). Never fails: without a session bus
// the key file is the store.
std::unique_ptr<KeyStore> chooseKeyStore();

// The store installed in place of the choice, or nullptr. Safe from any thread.
const KeyStore* installedKeyStore();
// Installs a store in place of the choice; nullptr restores the choice. The caller keeps
// ownership and installs nothing while keys are being used on other threads.
void installKeyStore(const KeyStore* store);

} // namespace morvik
