#pragma once

#include <QIcon>
#include <QList>
#include <QSize>
#include <QString>

namespace morvik {

// An icon of image files whose sizes are known beforehand, read only when a picture of the
// icon is first asked for. Qt reads and decodes an image file as soon as it is added to an
// icon; a window icon that the platform never draws (Wayland, which takes the desktop entry's
// icon, or no display at all) then costs its decoding at every start all the same.
//
// A file that turns out unreadable is left out, as QIcon::addFile leaves it out.
struct IconFile {
    QString path;
    QSize size;
};
QIcon deferredIcon(QList<IconFile> files);

} // namespace morvik
