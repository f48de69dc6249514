#pragma once

#include <QString>

namespace morvik {

// The folder that stands for the Windows directory, where a SQL Server setup leaves its log.
// Detection asks this one seam, so a test can point it at a temporary folder.
class SystemFolder {
public:
    virtual ~SystemFolder() = default;
    // The folder's path, with or without a trailing separator; empty when there is none.
    virtual QString windowsDirectory() const = 0;
};

// The folder in use; by default /var/log, where a system keeps its setup logs.
const SystemFolder& systemFolder();
// Installs the folder in use; nullptr restores the default. The caller keeps ownership.
void installSystemFolder(const SystemFolder* folder);

} // namespace morvik
