#include "UserFileLocations.h"

#include "Seam.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

// A base folder by the XDG base-directory rules: the variable's value when it is an absolute
// path; when it is unset, empty or relative (which would make the files depend on the
// current folder), the default under the home folder.
QString baseFolder(const char* variable, const QString& defaultUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + defaultUnderHome;
}

QString configurationFolder()
{
    return baseFolder("XDG_CONFIG_HOME", u"/.config"_s);
}

QString dataFolder()
{
    return baseFolder("XDG_DATA_HOME", u"/.local/share"_s);
}

class StandardUserFileLocations final : public UserFileLocations {
public:
    QString settingsFile() const override { return configurationFolder() + u"/Morvik/Label.txt"_s; }
    QString keyFile() const override { return dataFolder() + u"/Morvik/settings.key"_s; }
    QString applicationSettingsFile() const override
    {
        return configurationFolder() + u"/Morvik/Morvik.ini"_s;
    }
};

const StandardUserFileLocations defaultLocations;
Seam<const UserFileLocations> locationsInUse{defaultLocations};

} // namespace

const UserFileLocations& userFileLocations()
{
    return locationsInUse.get();
}

void installUserFileLocations(const UserFileLocations* locations)
{
    locationsInUse.install(locations);
}

} // namespace morvik
