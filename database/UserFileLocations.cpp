/*
 * Builds the paths of three per-user files under the platform's standard folders, and lets a
 * caller replace the whole set at run time. Callers reach the paths through userFileLocations(),
 * which picks the installed object or the built-in one on each call.
 */
#include "UserFileLocations.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

class StandardUserFileLocations final : public UserFileLocations {
public:
    QString settingsFile() const override
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               u"/Morvik/Label.txt"_s;
    }
    QString keyFile() const override
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               u"/Morvik/settings.key"_s;
    }
    QString applicationSettingsFile() const override
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               u"/Morvik/Morvik.ini"_s;
    }
};

const StandardUserFileLocations defaultLocations;
// Not owned: an installed object must outlive its use here, and null selects defaultLocations.
const UserFileLocations* installedLocations = nullptr;

} // namespace

const UserFileLocations& userFileLocations()
{
    return installedLocations ? *installedLocations : defaultLocations;
}

void installUserFileLocations(const UserFileLocations* locations)
{
    installedLocations = locations;
}

} // namespace morvik
