#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace morvik::test {

// Root passes every permission check, so a read-only file or folder stops only other users.
// While it lives, a test that runs as root runs as the unprivileged account "nobody" (real
// and effective ids, as the kernel and access() check them), owning the given folder tree;
// root comes back when it goes. Run as any other user it changes nothing.
class OrdinaryUser {
public:
    // The entries of `othersEntries` (inside the folder tree) stay root's: to "nobody" they
    // are files and folders of another user.
    explicit OrdinaryUser(const QString& ownedFolder, const QStringList& othersEntries = {});
    ~OrdinaryUser();
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

    // Whether the test now runs as "nobody", so that root's entries are another user's.
    bool switched() const { return m_switched; }

private:
    bool m_switched = false;
};

} // namespace morvik::test
