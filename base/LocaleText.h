#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace morvik {

// The text of bytes in the locale encoding (UTF-8 for Qt 6 on Linux, whatever the locale
// says), read back exactly as QString::toLocal8Bit wrote it: a leading U+FEFF stays a
// character, where QString::fromLocal8Bit would drop it as a byte order mark. Bytes that are
// not valid UTF-8 become U+FFFD.
QString localText(QByteArrayView bytes);

// The text of UTF-8 bytes, read back exactly as QString::toUtf8 wrote it (a leading U+FEFF
// stays a character), or nothing when the bytes are not valid UTF-8: an invalid or cut-off
// sequence, an overlong form, a surrogate or a value beyond U+10FFFF.
std::optional<QString> utf8Text(QByteArrayView bytes);

} // namespace morvik
