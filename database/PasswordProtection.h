#pragma once

#include <QString>

namespace morvik {

// Protection of the password line for the current user: libsodium's secretbox under a random
// per-user key in userFileLocations().keyFile() (mode 0600, created once, atomically, on
// first protection). The line is the padded one-line Base64 of nonce and sealed bytes.

// Throws DatabaseError when the key cannot be created or read.
QString protectPassword(const QString& password);

// The password behind a stored line. A line that is not strict Base64, too short, tampered
// with, sealed under another key, or met without a key is taken as the password itself in
// plain text. Never creates a key, never throws.
QString recoverPassword(const QString& line);

} // namespace morvik
