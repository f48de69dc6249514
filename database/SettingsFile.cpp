#include "SettingsFile.h"

#include "DatabaseError.h"
#include "LocaleText.h"
#include "PasswordProtection.h"
#include "PrivateFolder.h"
#include "UserFileLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

[[noreturn]] void failToSave(const QString& path, const QString& reason)
{
    throw DatabaseError(u"Cannot save the connection settings to %1: %2"_s.arg(path, reason));
}

// The new file is renamed over the old one, which only needs a writable folder; a file its
// owner made read-only must stay as it is, and its own reason is the clearest message.
void requireReplaceableFile(const QString& path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat status {};
    if (::stat(nativePath.constData(), &status) != 0)
        return; // nothing there yet (or unreachable, which the save itself reports)
    if (!S_ISREG(status.st_mode))
        failToSave(path, u"it is not a regular file"_s);
    if (::access(nativePath.constData(), W_OK) != 0)
        failToSave(path, systemReason(errno));
}

void requireOneLine(const QString& path, const QString& value, const QString& what)
{
    // A CR would end the line early and shift every later value by one.
    if (value.contains(u'\r'))
        failToSave(path, u"the %1 contains a carriage return"_s.arg(what));
}

QString protectedPassword(const QString& path, const QString& password)
{
    try {
        return protectPassword(password);
    } catch (const DatabaseError& error) {
        QString reason = error.message();
        if (!reason.isEmpty())
            reason[0] = reason[0].toLower();
        failToSave(path, reason);
    }
}

QByteArray settingsLine(const QString& value)
{
    return value.toLocal8Bit() + "\r\n"_ba;
}

} // namespace

std::optional<ConnectionSettings> parseSettingsLines(const QByteArray& content)
{
    qsizetype position = 0;
    const auto nextLine = [&]() -> std::optional<QString> {
        if (position >= content.size())
            return std::nullopt;
        const qsizetype carriageReturn = content.indexOf('\r', position);
        const qsizetype end = carriageReturn < 0 ? content.size() : carriageReturn;
        QString value = localText(content.sliced(position, end - position));
        position = end;
        if (carriageReturn >= 0) {
            ++position;
            if (position < content.size() && content.at(position) == '\n')
                ++position;
        }
        return value;
    };

    ConnectionSettings settings;
    for (QString* value : {&settings.server, &settings.user, &settings.password}) {
        std::optional<QString> line = nextLine();
        if (!line)
            return std::nullopt;
        *value = std::move(*line);
    }
    return settings;
}

std::optional<ConnectionSettings> readSettingsFile()
{
    QFile file(userFileLocations().settingsFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;

    std::optional<ConnectionSettings> settings = parseSettingsLines(content);
    if (settings)
        settings->password = recoverPassword(settings->password);
    return settings;
}

void writeSettingsFile(const ConnectionSettings& settings)
{
    const QString path = userFileLocations().settingsFile();
    requireOneLine(path, settings.server, u"server name"_s);
    requireOneLine(path, settings.user, u"user name"_s);

    // Protecting first: if the key cannot be had, the file has not been touched yet.
    const QByteArray content = settingsLine(settings.server) + settingsLine(settings.user) +
                               settingsLine(protectedPassword(path, settings.password));

    if (const QString reason = createPrivateFolder(QFileInfo(path).absolutePath());
        !reason.isEmpty())
        failToSave(path, reason);
    requireReplaceableFile(path);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        failToSave(path, file.errorString());
    // The temporary file starts out with the umask's mode for a new file, or with the old
    // file's mode; set it before any content is in it.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        failToSave(path, file.errorString());
    file.write(content);
    if (!file.commit())
        failToSave(path, file.errorString());
}

} // namespace morvik
