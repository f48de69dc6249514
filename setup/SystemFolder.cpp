/*
 * Answers lookups of the Windows directory through one replaceable slot, which starts out with a
 * built-in folder object.
 */
#include "SystemFolder.h"

#include "Seam.h"

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

class LogFolder final : public SystemFolder {
public:
    QString windowsDirectory() const override { return u"/var/log"_s; }
};

// Stays above folderInUse, whose initialiser names it.
const LogFolder defaultFolder;
Seam<const SystemFolder> folderInUse{defaultFolder};

} // namespace

const SystemFolder& systemFolder()
{
    return folderInUse.get();
}

void installSystemFolder(const SystemFolder* folder)
{
    folderInUse.install(folder);
}

} // namespace morvik
