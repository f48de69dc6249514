#include "SystemFolder.h"

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

class LogFolder final : public SystemFolder {
public:
    QString windowsDirectory() const override { return u"/var/log"_s; }
};

const LogFolder defaultFolder;
const SystemFolder* installedFolder = nullptr;

} // namespace

const SystemFolder& systemFolder()
{
    return installedFolder ? *installedFolder : defaultFolder;
}

void installSystemFolder(const SystemFolder* folder)
{
    installedFolder = folder;
}

} // namespace morvik
