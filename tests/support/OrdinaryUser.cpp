/*
 * Lets a test started as root run under the ids of nobody for one scope: the constructor hands the
 * folder tree over while it is still root and then drops its ids, and the destructor takes root
 * back.
 */
#include "OrdinaryUser.h"

#include <QDirIterator>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace morvik::test {
namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void changeOwner(const QString& path, uid_t user, gid_t group)
{
    // lchown changes a symbolic link itself, so a link in the tree does not hand over a target
    // outside it.
    if (::lchown(QFile::encodeName(path).constData(), user, group) != 0)
        fail("cannot hand " + path.toStdString() + " over");
}

} // namespace

OrdinaryUser::OrdinaryUser(const QString& ownedFolder, const QStringList& othersEntries)
{
    if (::geteuid() != 0)
        return;
    const passwd* const nobody = ::getpwnam("nobody");
    if (!nobody)
        throw std::runtime_error("no account named nobody to run as");

    changeOwner(ownedFolder, nobody->pw_uid, nobody->pw_gid);
    QDirIterator entries(ownedFolder,
                         QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        changeOwner(entries.next(), nobody->pw_uid, nobody->pw_gid);
    // Comes after the loop, which has just given these entries to nobody as well.
    for (const QString& entry : othersEntries)
        changeOwner(entry, 0, 0);

    // The saved ids stay root's, which is what allows the way back.
    if (::setresgid(nobody->pw_gid, nobody->pw_gid, 0) != 0)
        fail("cannot switch to the group of nobody");
    // Goes after the group change, which needs the privilege that this call gives up.
    if (::setresuid(nobody->pw_uid, nobody->pw_uid, 0) != 0)
        fail("cannot switch to nobody");
    m_switched = true;
}

OrdinaryUser::~OrdinaryUser()
{
    if (!m_switched)
        return;
    // Without root back the rest of the run would fail in confusing ways.
    if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0)
        std::terminate();
}

} // namespace morvik::test
