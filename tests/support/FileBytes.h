#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

#include <optional>

namespace morvik::test {

// The whole content of the file at `path`; nothing when it cannot be read.
inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes exactly `content` as the file at `path`, creating its folder, and gives it
// `permissions` when some are named (else the umask decides). Fails the running test when it
// cannot.
inline void writeFileBytes(const QString& path, const QByteArray& content,
                           std::optional<QFileDevice::Permissions> permissions = std::nullopt)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
    if (permissions)
        QVERIFY(file.setPermissions(*permissions));
}

} // namespace morvik::test
