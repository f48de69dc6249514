#pragma once

#include <QString>

namespace morvik {

// Protection of the password line for the current user: libsodium's secretbox under a random
// per-user key. The key lives in the desktop keyring when a Secret Service answers on the
// session bus, else in userFileLocations().keyFile() (KeyStore.h). The line is the padded
// one-line Base64 of nonce and sealed bytes. Safe from any thread.

// Throws a Failure (FileError, KeyringError) when the key cannot be had or made, with the reason (a
// locked or refusing keyring included).
QString protectPassword(const QString& password);

// The password behind a stored line. A line that is not strict Base64, too short, tampered
// with, sealed under another key, or met without a key (a locked keyring included) is taken
// as the password itself in plain text. Never creates a key, never throws.
QString recoverPassword(const QString& line);

// Removes the copies of the key file that writers stopped half-way left behind (at start-up).
// Best effort; never fails.
void removeStaleKeyCopies();

} // namespace morvik
