#pragma once

#include <QByteArrayView>
#include <QString>

namespace morvik {

// The text of bytes in the locale encoding, read back exactly as QString::toLocal8Bit wrote
// it: a leading U+FEFF stays a character, where QString::fromLocal8Bit would drop it as a
// byte order mark.
QString localText(QByteArrayView bytes);

} // namespace morvik
