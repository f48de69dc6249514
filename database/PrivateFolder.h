#pragma once

#include <QString>

namespace morvik {

// The system's words for an errno value.
QString systemReason(int errorNumber);

// Creates `folder` and whatever parents are missing. Only folders made here get mode 0700;
// existing ones keep theirs. Returns the reason it failed, or an empty text.
QString createPrivateFolder(const QString& folder);

} // namespace morvik
