#pragma once

#include "KeyStore.h"

#include <QString>

namespace morvik {

// The key in a file of its own (mode 0600, in a folder of mode 0700), made once, atomically,
// on first protection. A symbolic link at the key file is refused, never followed.
class FileKeyStore final : public KeyStore {
public:
    explicit FileKeyStore(QString path);

    std::vector<SecretKey> keysForRecovery() const override;
    SecretKey keyForProtection() const override;

private:
    QString m_path;
};

// The key in the file at `path`: NoKey when there is no file, UnusableKey with the reason for
// anything else that is not a private key of the right size (a key others could read is
// narrowed to 0600 first). Never creates anything, never throws.
KeyLookup readKeyFile(const QString& path);

// Removes the key file at `path`. Returns the reason it could not, or an empty text; a file
// that is already gone is no failure.
QString removeKeyFile(const QString& path);

// Removes copies of the key left behind under temporary names beside `path` by writers that
// were stopped half-way: regular files of the user's own that no live writer holds. Best
// effort: what cannot be checked or removed stays; never fails.
void removeStaleKeyCopies(const QString& path);

// Throws the FileError for the key file at `path` that cannot be used for `reason`.
[[noreturn]] void failOnKeyFile(const QString& path, const QString& reason);

} // namespace morvik
