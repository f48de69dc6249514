#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace morvik::test {

// What scripts/register-freetds does, in a private folder instead of the system's: the
// driver registration in <folder>/odbcinst.ini (ODBCSYSINI) and Morvik's setting for it in
// <folder>/xdg/Morvik/Morvik.ini (XDG_CONFIG_DIRS).
class FreeTdsRegistration {
public:
    // Makes the folder. Throws std::runtime_error when it cannot.
    FreeTdsRegistration();
    FreeTdsRegistration(const FreeTdsRegistration&) = delete;
    FreeTdsRegistration& operator=(const FreeTdsRegistration&) = delete;

    // Runs the script with `arguments` against the folder and returns its exit code; its
    // standard output goes to `output` when one is given, otherwise (like its errors) to the
    // test's. Throws std::runtime_error when it cannot be run or does not end within a minute.
    int run(const QStringList& arguments = {}, QString* output = nullptr) const;

    // Points the driver manager and Morvik's system-wide settings of this process at the
    // folder, for good. Call it before the first connection and the first reading of the
    // settings.
    void useForThisProcess() const;

    // Replaces the [Security] section of the setting with exactly `values` (key, value), in
    // order. Throws std::runtime_error when the setting cannot be read or written.
    void writeSecurity(const QList<QPair<QString, QString>>& values) const;

    QString odbcSystemFolder() const { return m_dir.path(); }
    QString configurationFolder() const { return m_dir.filePath(QStringLiteral("xdg")); }
    QString driverFile() const { return m_dir.filePath(QStringLiteral("odbcinst.ini")); }
    QString settingsFile() const { return m_dir.filePath(QStringLiteral("xdg/Morvik/Morvik.ini")); }

private:
    QTemporaryDir m_dir;
};

} // namespace morvik::test
