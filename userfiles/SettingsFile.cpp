#include "SettingsFile.h"

#include "Errors.h"
#include "LocaleText.h"
#include "PasswordProtection.h"
#include "PrivateFile.h"
#include "PrivateFolder.h"
#include "UserFileLocations.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

[[noreturn]] void failToSave(const QString& path, const QString& reason)
{
    throw FileError(u"Cannot save the connection settings to %1: %2"_s.arg(path, reason), path);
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
    } catch (const Failure& error) {
        // The reason is a sentence of its own, as the key store or keyring gave it.
        throw FileError(
            u"Cannot save the connection settings to %1. %2"_s.arg(path, error.message()), path);
    }
}

QByteArray settingsLine(const QString& value)
{
    return value.toUtf8() + "\r\n"_ba;
}

QString settingsValue(QByteArrayView line, int lineNumber)
{
    std::optional<QString> value = utf8Text(line);
    if (!value)
        throw FileError(u"The settings file is not valid UTF-8 (line %1)."_s.arg(lineNumber),
                        userFileLocations().settingsFile());
    return *std::move(value);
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
    return ConnectionSettings{settingsValue(lines[0], 1), settingsValue(lines[1], 2),
                              settingsValue(lines[2], 3)};
}
std::optional<ConnectionSettings> readSettingsLines(QIODevice& device)
{
    // Only the first three lines are ever used: reading stops at the third line end, so a
    // huge file costs no more than its first lines, and at the head's limit, so a huge file
    // without line ends costs no more than that.
    std::array<char, 4096> chunk{};
    QByteArray content;
    qsizetype lineEnds = 0;
    for (;;) {
        // At the limit, one byte more tells a head that ends there from a longer one.
        const qint64 room = settingsHeadLimit - content.size();
        const qint64 count = device.read(
            chunk.data(), std::clamp<qint64>(room, 1, static_cast<qint64>(chunk.size())));
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        if (room <= 0)
            return std::nullopt; // the three lines are longer than the head may be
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
    const QFileInfo path(userFileLocations().settingsFile());
    const OpenFolder folder = openPrivateFolder(path.absolutePath(), FolderCreation::Never);
    if (!folder.descriptor.isOpen())
        return std::nullopt;
    const Descriptor descriptor =
        openTrustedFile(folder.descriptor, QFile::encodeName(path.fileName()));
    QFile file;
    if (!descriptor.isOpen() ||
        !file.open(descriptor.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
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

    const QFileInfo info(path);
    const OpenFolder folder = openPrivateFolder(info.absolutePath(), FolderCreation::IfMissing);
    if (!folder.descriptor.isOpen())
        failToSave(path, folder.reason);
    const QByteArray name = QFile::encodeName(info.fileName());
    removeStaleTemporaries(folder.descriptor, name);
    // A file its owner made read-only must stay as it is; a link is not written through.
    if (const QString reason = reasonNotToReplace(folder.descriptor, name); !reason.isEmpty())
        failToSave(path, reason);
    if (const QString reason = replaceFile(folder.descriptor, name, content); !reason.isEmpty())
        failToSave(path, reason);
}

void removeInterruptedSettingsSaves()
{
    const QFileInfo path(userFileLocations().settingsFile());
    const OpenFolder folder = openPrivateFolder(path.absolutePath(), FolderCreation::Never);
    if (folder.descriptor.isOpen())
        removeStaleTemporaries(folder.descriptor, QFile::encodeName(path.fileName()));
}

} // namespace morvik
