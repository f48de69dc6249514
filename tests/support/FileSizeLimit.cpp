/*
 * Lowers this process's file size limit for the life of an object and puts both the limit and the
 * SIGXFSZ action back afterwards.
 */
#include "FileSizeLimit.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace morvik::test {

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    if (::sigaction(SIGXFSZ, &ignore, &m_previousAction) != 0 ||
        ::getrlimit(RLIMIT_FSIZE, &m_previousLimit) != 0)
        throw std::runtime_error(std::string("cannot limit file sizes: ") + std::strerror(errno));
    // The hard limit stays as it was, so the destructor can raise the soft one again without
    // privileges.
    rlimit limit = m_previousLimit;
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw std::runtime_error(std::string("cannot limit file sizes: ") + std::strerror(errno));
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &m_previousLimit);
    ::sigaction(SIGXFSZ, &m_previousAction, nullptr);
}

} // namespace morvik::test
