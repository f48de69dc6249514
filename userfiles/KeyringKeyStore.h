#pragma once

#include "KeyStore.h"

#include <QString>

namespace morvik {

// The key in the desktop keyring (DesktopKeyring.h). A key file left from a time without a
// keyring is moved into it on the next protection: stored, read back and compared first, and
// only then removed (again on later protections, if it could not be at once), so that no line
// sealed under it becomes unreadable. Until then, and while the keyring cannot be reached,
// lines sealed under the file's key still open. A keyring that is locked or refuses makes
// protection fail with its reason; it never falls back to a new key file.
class KeyringKeyStore final : public KeyStore {
public:
    // `keyFile`: where the key lived without a keyring.
    explicit KeyringKeyStore(QString keyFile);

    std::vector<SecretKey> keysForRecovery() const override;
    SecretKey keyForProtection() const override;

private:
    SecretKey storeAndCheck(const SecretKey& key) const;

    QString m_keyFile;
};

} // namespace morvik
