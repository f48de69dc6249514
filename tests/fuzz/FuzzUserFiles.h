#pragma once

#include "TemporaryUserFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace morvik::fuzz {

// The key in the folder that has one. Fixed, so that a seed corpus can hold password lines
// sealed under it.
inline constexpr char fixedKeyBytes[] = "morvik-fuzzing-key-0123456789abc";
static_assert(sizeof fixedKeyBytes - 1 == 32, "a secretbox key has 32 bytes");

inline QByteArray fixedKey()
{
    return QByteArray(fixedKeyBytes, sizeof fixedKeyBytes - 1);
}

// Two private folders for the per-user files, one with the fixed key and one without any.
// A target writes a file for every input, so they belong in memory (/dev/shm).
class FuzzUserFiles {
public:
    FuzzUserFiles()
        : m_withKey(parentFolder())
        , m_withoutKey(parentFolder())
    {
        const QString keyFile = m_withKey.keyFile();
        QFile key(keyFile);
        if (!QDir().mkpath(QFileInfo(keyFile).path()) || !key.open(QIODevice::WriteOnly) ||
            key.write(fixedKey()) != fixedKey().size() ||
            !key.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw std::runtime_error("cannot write the fuzzing key " + keyFile.toStdString());
    }

    // Installs the folder with the key as the per-user files' place and returns it.
    const test::TemporaryUserFiles& useKey()
    {
        installUserFileLocations(&m_withKey);
        return m_withKey;
    }
    // Installs the folder without a key and returns it.
    const test::TemporaryUserFiles& useNoKey()
    {
        installUserFileLocations(&m_withoutKey);
        return m_withoutKey;
    }

private:
    // TMPDIR when it is set (scripts/fuzz gives each run a folder of its own, removed after
    // it even when a target crashed), else /dev/shm when it can be written to.
    static QString parentFolder()
    {
        if (qEnvironmentVariableIsSet("TMPDIR"))
            return QDir::tempPath();
        const QFileInfo sharedMemory(QStringLiteral("/dev/shm"));
        return sharedMemory.isDir() && sharedMemory.isWritable() ? sharedMemory.filePath()
                                                                 : QDir::tempPath();
    }

    test::TemporaryUserFiles m_withKey;
    test::TemporaryUserFiles m_withoutKey;
};

} // namespace morvik::fuzz
