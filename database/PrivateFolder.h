#pragma once

#include <QString>

namespace morvik {

// The system's words for an errno value.
QString systemReason(int errorNumber);

// Creates `folder` and whatever parents are missing. Only folders made here get mode 0700;
// existing ones keep theirs. Returns the reason it failed, or an empty text.
QString createPrivateFolder(const QString& folder);

// Makes sure the file exists with mode 0600, creating it empty when missing and narrowing a
// wider mode, so that a file replaced through QSaveFile (which keeps the old file's mode) is
// never readable by others, not even for a moment. Returns the reason it could not, or
// nothing.
QString makePrivateFile(const QString& path);

} // namespace morvik
