#pragma once

#include "ConnectionSettings.h"

#include <QByteArray>
#include <QString>

namespace morvik::bench {

// The floors' own connection settings file: the work under saving and reading the settings,
// done with plain system calls and libsodium. The key is read from its file on every save and
// every read, as the application reads its key; the password line is a secretbox sealed under
// it, in Base64. Every member throws std::runtime_error on any failure.
class FloorSettingsFile {
public:
    // Creates `folder`/floor.key (0600) with a new random key. `folder` must exist.
    explicit FloorSettingsFile(const QString& folder);

    // The three lines, the password sealed, written to a temporary file that is synced and
    // renamed over the file; then the folder is synced, so that the new name lasts too.
    void write(const ConnectionSettings& settings) const;
    // The three lines read back and the password unsealed.
    ConnectionSettings read() const;

private:
    QByteArray m_folder;
};

} // namespace morvik::bench
