#include "InitialPassword.h"

#include "DatabaseError.h"
#include "PasswordProtection.h"
#include "PrivateFolder.h"
#include "UserFileLocations.h"

#include <QFileInfo>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

const QString initialPasswordKey = u"Login/InitialPassword"_s;

QSettings applicationSettings()
{
    return {userFileLocations().applicationSettingsFile(), QSettings::IniFormat};
}

} // namespace

QString readInitialPassword()
{
    const QSettings settings = applicationSettings();
    if (settings.status() != QSettings::NoError || !settings.contains(initialPasswordKey))
        return {};
    return recoverPassword(settings.value(initialPasswordKey).toString());
}

void writeInitialPassword(const QString& password)
{
    // The folder is shared with the connection settings file and made private the same way.
    const QString file = userFileLocations().applicationSettingsFile();
    QString reason = createPrivateFolder(QFileInfo(file).absolutePath());
    if (reason.isEmpty())
        reason = makePrivateFile(file); // it holds a password, even if a sealed one
    if (!reason.isEmpty())
        throw DatabaseError(
            u"The application settings file %1 could not be written: %2"_s.arg(file, reason));
    QSettings settings = applicationSettings();
    if (password.isEmpty())
        settings.remove(initialPasswordKey);
    else
        settings.setValue(initialPasswordKey, protectPassword(password));
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw DatabaseError(
            u"The application settings file %1 could not be written."_s.arg(settings.fileName()));
}

} // namespace morvik
