#pragma once

#include "UserFileLocations.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

namespace morvik::test {

// Moves the settings file and the key into a fresh temporary folder for as long as it lives,
// and puts the standard locations back when it goes. The key is kept in the key file of the
// installed locations even where a desktop keyring answers: a test never touches the keyring
// of the user who runs it.
class TemporaryUserFiles final : public UserFileLocations {
public:
    TemporaryUserFiles();
    // The temporary folder is made in `parentFolder` (the system's temporary folder if empty).
    explicit TemporaryUserFiles(const QString& parentFolder);
    ~TemporaryUserFiles() override;
    TemporaryUserFiles(const TemporaryUserFiles&) = delete;
    TemporaryUserFiles& operator=(const TemporaryUserFiles&) = delete;

    QString settingsFile() const override;
    QString keyFile() const override;
    QString applicationSettingsFile() const override;

    // The temporary folder that holds them all.
    QString folder() const { return m_dir.path(); }

    // Writes these exact bytes as the settings file (creating its folder).
    void writeSettingsBytes(const QByteArray& content) const;
    QByteArray settingsBytes() const;
    // Sets `key` in the application settings file (Morvik.ini) to `value`.
    void writeApplicationSetting(const QString& key, const QVariant& value) const;

private:
    QTemporaryDir m_dir;
};

} // namespace morvik::test
