#include "DriverAdvice.h"

#include "ConnectionString.h"
#include "Errors.h"

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

// unixODBC's prefix on the messages of its driver manager.
constexpr char16_t driverManagerPrefix[] = u"[unixODBC][Driver Manager]";
constexpr char16_t registrationScript[] = u"scripts/register-freetds";
constexpr char16_t demoScript[] = u"scripts/run";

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
    return u"No ODBC driver named \"%1\" could be loaded: register one with %2 (FreeTDS, for "
           "Microsoft SQL Server), or start the demo with %3."_s.arg(
               QString::fromUtf16(driverName), QString::fromUtf16(registrationScript),
               QString::fromUtf16(demoScript));
}

} // namespace morvik
