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

#include <array>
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
    // The lines are found first and decoded only when all three are there: a file of one
    // long line costs no decoding.
    std::array<QByteArrayView, 3> lines;
    qsizetype position = 0;
    for (QByteArrayView& line : lines) {
        if (position >= content.size())
            return std::nullopt;
        const qsizetype carriageReturn = content.indexOf('\r', position);
        const qsizetype end = carriageReturn < 0 ? content.size() : carriageReturn;
        line = QByteArrayView(content).sliced(position, end - position);
        position = end;
        if (carriageReturn >= 0) {
            ++position;
            if (position < content.size() && content.at(position) == '\n')
                ++position;
        }
    }
    return ConnectionSettings{localText(lines[0]), localText(lines[1]), localText(lines[2])};
}

std::optional<ConnectionSettings> readSettingsLines(QIODevice& device)
{
    // Only the first three lines are ever used: reading stops at the third line end, so a
    // huge file costs no more than its first lines.
    std::array<char, 4096> chunk{};
    QByteArray content;
    qsizetype lineEnds = 0;
    for (;;) {
        const qint64 count = device.read(chunk.data(), chunk.size());
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        qsizetype used = 0;
        while (used < count && lineEnds < 3) {
            if (chunk[static_cast<std::size_t>(used++)] == '\r')
                ++lineEnds;
        }
        content.append(chunk.data(), used);
        if (lineEnds == 3)
            break;
    }
    return parseSettingsLines(content);
}

std::optional<ConnectionSettings> readSettingsFile()
{
    const QString path = userFileLocations().settingsFile();
    // A pipe or a device in the file's place could block the open or never end.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<ConnectionSettings> settings = readSettingsLines(file);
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
    // QSaveFile's commit() renames the file into place even when its final flush failed (a
    // full disk left a truncated file behind), so every byte is seen on disk first.
    errno = 0;
    if (file.write(content) != content.size() || !file.flush()) {
        // Qt says only "Unknown error" for a failed flush; the system's reason is clearer.
        failToSave(path, errno != 0 ? systemReason(errno) : file.errorString());
    }
    if (::fsync(file.handle()) != 0)
        failToSave(path, systemReason(errno));
    if (!file.commit())
        failToSave(path, file.errorString());
}

} // namespace morvik
