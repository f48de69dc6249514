#include "DriverAdvice.h"

#include "ConnectionString.h"
#include "Errors.h"

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

// unixODBC's prefix on the messages of its driver manager.
constexpr char16_t driverManagerPrefix[] = u"[unixODBC][Driver Manager]";
} // namespace

bool isDriverNotLoaded(const DatabaseError& error)
{
    const QString& state = error.sqlState();
    if (state == u"IM003"_s)
        return true;
    return state == u"01000"_s &&
           error.message().startsWith(QString::fromUtf16(driverManagerPrefix));
}

QString driverNotLoadedAdvice()
{
    // Each command stands on a line of its own, so that a box wrapping the text never breaks
    // one inside its name. Only the package's commands are named in a packaged build: the
    // source tree's scripts are not there.
#if MORVIK_PACKAGE_BUILD
    return u"No ODBC driver named \"%1\" could be loaded. FreeTDS, for Microsoft SQL Server, is "
           "registered as that driver by\n%2\nor by\n%3"_s.arg(
               QString::fromUtf16(driverName), u"sudo dpkg-reconfigure morvik"_s,
               u"sudo " MORVIK_INSTALLED_REGISTER ""_s);
#else
    return u"No ODBC driver named \"%1\" could be loaded. Register one (FreeTDS, for Microsoft "
           "SQL Server) with\n%2\nor start the demo with\n%3"_s.arg(
               QString::fromUtf16(driverName), u"scripts/register-freetds"_s, u"scripts/run"_s);
#endif
}

} // namespace morvik
