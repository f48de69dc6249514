#pragma once

#include "SystemFolder.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <stdexcept>
#include <string>

namespace morvik::test {

// Stands in for the Windows directory while it lives: a fresh temporary folder, or a folder
// text of the test's choosing. The default comes back when it goes.
class TemporarySystemFolder final : public SystemFolder {
public:
    TemporarySystemFolder()
    {
        if (!m_dir.isValid())
            throw std::runtime_error("cannot create a temporary Windows directory: " +
                                     m_dir.errorString().toStdString());
        m_folder = m_dir.path();
        installSystemFolder(this);
    }
    ~TemporarySystemFolder() override { installSystemFolder(nullptr); }
    TemporarySystemFolder(const TemporarySystemFolder&) = delete;
    TemporarySystemFolder& operator=(const TemporarySystemFolder&) = delete;

    QString windowsDirectory() const override { return m_folder; }
    // Gives this text as the folder instead of the temporary one.
    void setWindowsDirectory(const QString& folder) { m_folder = folder; }

    // The setup log's path in the temporary folder.
    QString logPath() const { return m_dir.filePath(QStringLiteral("sqlstp.log")); }
    // Writes these exact bytes as the setup log.
    void writeLog(const QByteArray& content) const
    {
        QFile log(logPath());
        if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            log.write(content) != content.size() || !log.flush())
            throw std::runtime_error("cannot write " + logPath().toStdString() + ": " +
                                     log.errorString().toStdString());
    }

private:
    QTemporaryDir m_dir;
    QString m_folder;
};

} // namespace morvik::test
