#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace morvik {

// The warning for a FreeTDS dump that `environment` switches on (TDSDUMP set, even empty):
// the dump records the values bound to the login dialog's lookup, the typed password among
// them, and the stored password the server gives back. Empty when TDSDUMP is not set. Never
// fails.
QString driverDumpWarning(const QProcessEnvironment& environment);

// Writes driverDumpWarning for this process's environment to standard error, once; for the
// start of the application. Never fails.
void warnOfDriverDump();

} // namespace morvik
