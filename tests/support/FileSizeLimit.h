#pragma once

#include <csignal>

#include <sys/resource.h>
#include <sys/types.h>

namespace morvik::test {

// A full disk, as far as one process can tell: while it lives, a write past the given size
// fails with EFBIG instead of raising SIGXFSZ, which would end the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previousLimit{};
    struct sigaction m_previousAction {};
};

} // namespace morvik::test
