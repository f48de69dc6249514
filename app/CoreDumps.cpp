#include "CoreDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace morvik {

void preventCoreDumps()
{
    // Best effort: neither call can fail for an unprivileged process lowering its own limits.
    rlimit limit{};
    if (::getrlimit(RLIMIT_CORE, &limit) == 0) {
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &limit);
    }
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace morvik
