#include "ServerDetection.h"

#include "DatabaseError.h"
#include "LogLineReader.h"
#include "MessageBoxes.h"
#include "SystemFolder.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

// The Windows directory buffer holds 145 ANSI characters with the terminating NUL.
constexpr qsizetype longestFolder = 144;
// Positions in the trimmed line, counted from 0.
constexpr qsizetype markerStart = 9;
constexpr qsizetype markerLength = 4;
constexpr qsizetype nameStart = 16;

QString withoutSpaces(const QString& line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && line.at(begin) == u' ')
        ++begin;
    while (end > begin && line.at(end - 1) == u' ')
        --end;
    return line.sliced(begin, end - begin);
}

bool namesTheServer(const QString& trimmedLine)
{
    return trimmedLine.mid(markerStart, markerLength).toUpper() == u"NAME"_s;
}

std::optional<QString> serverNameIn(const QString& trimmedLine)
{
    const qsizetype comma = trimmedLine.indexOf(u',', nameStart);
    if (comma < 0)
        return std::nullopt;
    return trimmedLine.sliced(nameStart, comma - nameStart);
}

void reportMissingLog(const QString& reason = {})
{
    MessageBoxRequest box;
    box.text = u"SqlServer 2000 Not Installed Properly ....."_s;
    box.detail = reason;
    messageBoxes().show(box);
}

} // namespace

std::optional<QString> getwindir()
{
    QString folder = systemFolder().windowsDirectory();
    if (folder.toLocal8Bit().size() > longestFolder)
        return std::nullopt;
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder.append(u'/');
    return folder;
}

std::optional<QString> serverNameFromLog(QIODevice& log)
{
    LogLineReader reader(log);
    QString chosenLine;
    while (const std::optional<QByteArray> line = reader.nextLine()) {
        chosenLine = withoutSpaces(QString::fromLocal8Bit(*line));
        if (namesTheServer(chosenLine))
            break;
    }
    return serverNameIn(chosenLine);
}

std::optional<QString> serverNameFromLog(const QByteArray& content)
{
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    return serverNameFromLog(buffer);
}

void findserver(QLineEdit& txtservername)
{
    const std::optional<QString> folder = getwindir();
    if (!folder) {
        reportMissingLog();
        return;
    }
    // The folder already ends in a separator; the doubled one is harmless.
    const QString path = *folder + u"/sqlstp.log"_s;
    // Only a regular file can be a log: reading a pipe or a device could block or never end.
    if (!QFileInfo(path).isFile()) {
        reportMissingLog();
        return;
    }

    QFile log(path);
    std::optional<QString> serverName;
    try {
        if (!log.open(QIODevice::ReadOnly))
            throw DatabaseError(log.errorString());
        serverName = serverNameFromLog(log);
    } catch (const DatabaseError& error) {
        // A log that cannot be read proposes nothing, like a missing one.
        reportMissingLog(u"Cannot read %1: %2"_s.arg(path, error.message()));
        return;
    }
    if (serverName)
        txtservername.setText(*serverName);
}

} // namespace morvik
