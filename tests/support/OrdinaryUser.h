#pragma once

#include <QString>

#include <sys/types.h>

namespace morvik::test {

// Root passes every permission check, so a read-only file or folder stops only other users.
// While it lives, a test that runs as root runs as the unprivileged account "nobody" (real
// and effective ids, as the kernel and access() check them), owning the given folder tree;
// root comes back when it goes. Run as any other user it changes nothing.
class OrdinaryUser {
public:
    explicit OrdinaryUser(const QString& ownedFolder);
    ~OrdinaryUser();
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

private:
    bool m_switched = false;
};

} // namespace morvik::test
