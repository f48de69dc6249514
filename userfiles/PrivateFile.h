#pragma once

#include "PrivateFolder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace morvik {

// The files in a per-user folder opened by openPrivateFolder(), each named by its plain file
// name (`name`, no slash) inside the open `folder`.

// openat() for reading (`flags` besides O_RDONLY), leaving the file's access time as it was:
// nothing here uses it, and recording it is a write of its own that the next save's sync then
// waits for. A file that may not be opened so (one of another user's) is opened as usual.
// Gives -1 with errno set when the file cannot be opened.
int openForReading(int folder, const char* name, int flags);

// Opens the file for reading, without following a symbolic link and without waiting on a
// pipe. Gives no descriptor when the file is missing or cannot be opened, is a link or not a
// regular file, belongs to another user, or may be written by group or others (its content
// may then be theirs). The checks are made on the opened descriptor. Never throws.
Descriptor openTrustedFile(const Descriptor& folder, const QByteArray& name);

// Whether a save may put a new file in the file's place: an empty text when it is missing or
// may be replaced, else the reason: a symbolic link, something other than a regular file, or
// a file of the user's own that the user may not write (made read-only on purpose). A file of
// another user, or one that others may write, is replaced like any other.
QString reasonNotToReplace(const Descriptor& folder, const QByteArray& name);

// Replaces the file with exactly `content`, mode 0600, in one step: the bytes go to a new
// temporary file `name`.XXXXXX that this process holds an advisory lock (flock) on while it
// is written, reach the disk, and the temporary file is renamed over the old one (a link in
// its place is replaced, not followed). On failure the old file stays as it was, the
// temporary file is gone, and the system's reason is returned; an empty text on success.
QString replaceFile(const Descriptor& folder, const QByteArray& name, const QByteArray& content);

// Writes all of `content` to the descriptor. False, with errno set, when it cannot.
bool writeAll(int descriptor, QByteArrayView content);

// Creates a new, empty temporary file `name`.XXXXXX (mode 0600 or narrower) in `folder` and
// takes an advisory lock (flock) on it that lasts as long as the descriptor: the lock tells a
// live writer's file from one an interrupted writer left behind (removeStaleTemporaries).
// Gives the file's name in `temporary`. On failure no descriptor, with errno set.
Descriptor createLockedTemporary(const Descriptor& folder, const QByteArray& name,
                                 QByteArray& temporary);

// Removes the temporary files `name`.XXXXXX that an interrupted save left behind: regular
// files of the user's own that no live process holds locked. Temporary files of writers that
// take no lock (QSaveFile) are removed too, so a caller must first keep such writers out.
// Never throws; what cannot be removed stays.
void removeStaleTemporaries(const Descriptor& folder, const QByteArray& name);

} // namespace morvik
