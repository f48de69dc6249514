#pragma once

#include <QString>

namespace morvik {

class DatabaseError;

// True when `error` says that the driver manager could not load the driver the connection
// string names: unixODBC reports a driver it cannot find or open with SQLSTATE 01000 ("Can't
// open lib") in its own name; the ODBC standard names a driver that would not load IM003.
// False for everything the driver itself reports, and for IM002 (no data source): unixODBC
// gives that only for a string that names no driver, i.e. when no settings could be read.
bool isDriverNotLoaded(const DatabaseError& error);

// What the operator can do when no driver named "SQL Server" loads: a sentence, with each
// command it names on a line of its own; the package's commands in a build for the package,
// the source tree's otherwise. Cannot fail.
QString driverNotLoadedAdvice();

} // namespace morvik
