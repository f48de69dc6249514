#pragma once

#include <sys/stat.h>

namespace morvik::test {

// For as long as it lives the process's umask is 0: a permissive umask shows whether the modes
// of created files are set on purpose or merely inherited.
class PermissiveUmask {
public:
    PermissiveUmask()
        : m_previous(::umask(0))
    {
    }
    PermissiveUmask(const PermissiveUmask&) = delete;
    PermissiveUmask& operator=(const PermissiveUmask&) = delete;
    ~PermissiveUmask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

} // namespace morvik::test
