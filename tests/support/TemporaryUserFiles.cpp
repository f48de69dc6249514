/*
 * Redirects the user files and the key store to a temporary folder by installing two replacements,
 * and takes them out again on destruction. The paths are computed from the folder on demand, and
 * the write helpers use those same paths and throw on failure. Lifetimes of two such objects must
 * not overlap, since the first to go resets the locations for both.
 */
#include "TemporaryUserFiles.h"

#include "FileKeyStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace morvik::test {
namespace {

// The key file of whichever locations are installed at the moment of use.
class InstalledKeyFile final : public KeyStore {
public:
    std::vector<SecretKey> keysForRecovery() const override
    {
        return FileKeyStore(userFileLocations().keyFile()).keysForRecovery();
    }
    SecretKey keyForProtection() const override
    {
        return FileKeyStore(userFileLocations().keyFile()).keyForProtection();
    }
};

// Installed by address, so it needs static storage.
const InstalledKeyFile installedKeyFile;

} // namespace

TemporaryUserFiles::TemporaryUserFiles()
    : TemporaryUserFiles(QString())
{
}

TemporaryUserFiles::TemporaryUserFiles(const QString& parentFolder)
    : m_dir(parentFolder.isEmpty() ? QDir::tempPath() + u"/morvik-XXXXXX"_s
                                   : parentFolder + u"/morvik-XXXXXX"_s)
{
    // Checked before anything is installed: when the constructor throws, the destructor does not
    // run and could not undo an installation.
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder for the user files: " +
                                 m_dir.errorString().toStdString());
    installUserFileLocations(this);
    installKeyStore(&installedKeyFile);
}

TemporaryUserFiles::~TemporaryUserFiles()
{
    // The key store goes first because it asks the installed locations for its path. The folder is
    // removed afterwards, with m_dir.
    installKeyStore(nullptr);
    installUserFileLocations(nullptr);
}

QString TemporaryUserFiles::settingsFile() const
{
    return m_dir.filePath(u"config/Morvik/Label.txt"_s);
}

QString TemporaryUserFiles::keyFile() const
{
    return m_dir.filePath(u"data/Morvik/settings.key"_s);
}

QString TemporaryUserFiles::applicationSettingsFile() const
{
    return m_dir.filePath(u"config/Morvik/Morvik.ini"_s);
}

void TemporaryUserFiles::writeSettingsBytes(const QByteArray& content) const
{
    const QString path = settingsFile();
    if (!QDir().mkpath(QFileInfo(path).path()))
        throw std::runtime_error("cannot create the folder of " + path.toStdString());
    QFile file(path);
    // flush() brings out write errors that buffering would otherwise hold back.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size() || !file.flush())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
}

QByteArray TemporaryUserFiles::settingsBytes() const
{
    QFile file(settingsFile());
    // A file that cannot be opened reads the same as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void TemporaryUserFiles::writeApplicationSetting(const QString& key, const QVariant& value) const
{
    QSettings settings(applicationSettingsFile(), QSettings::IniFormat);
    settings.setValue(key, value);
    // Writes now, so that status() can report a failure.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("cannot write " + applicationSettingsFile().toStdString());
}

} // namespace morvik::test
