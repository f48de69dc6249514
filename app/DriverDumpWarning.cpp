/*
 * Composes the warning about a TDSDUMP setting and prints it to standard error at most once in a
 * process.
 */
#include "DriverDumpWarning.h"

#include <cstdio>

using namespace Qt::StringLiterals;

namespace morvik {

QString driverDumpWarning(const QProcessEnvironment& environment)
{
    const QString variable = u"TDSDUMP"_s;
    if (!environment.contains(variable))
        return {};
    const QString file = environment.value(variable);
    return u"Warning: TDSDUMP is set"_s + (file.isEmpty() ? QString() : u" ("_s + file + u')') +
           u": FreeTDS's dump will hold the passwords typed into the login dialog and the "
           "stored passwords of the users looked up."_s;
}

void warnOfDriverDump()
{
    // The initializer of a local static runs once, even with several threads calling, so later
    // calls print nothing.
    static const bool warned = [] {
        const QString warning = driverDumpWarning(QProcessEnvironment::systemEnvironment());
        if (!warning.isEmpty())
            std::fprintf(stderr, "%s\n", warning.toLocal8Bit().constData());
        return true;
    }();
    static_cast<void>(warned);
}

} // namespace morvik
