#pragma once

#include <QString>

namespace morvik {

// The system's words for an errno value.
QString systemReason(int errorNumber);

// An open file descriptor, closed when it goes; -1 when there is none.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    int get() const { return m_descriptor; }
    bool isOpen() const { return m_descriptor >= 0; }

private:
    int m_descriptor = -1;
};

// One of the per-user folders, opened for use. Either `descriptor` is open, or `reason` says
// why the folder cannot be used (empty for a missing folder that was not to be created).
struct OpenFolder {
    Descriptor descriptor;
    QString reason;
};

enum class FolderCreation { IfMissing, Never };

// Opens `folder` (a per-user folder of Morvik's own) through a descriptor and makes sure it is
// private before anything in it is used: a folder of the user's own that group or others may
// use is narrowed to its owner's part of the mode (0700 as a rule). A symbolic link in its place,
// something other than a folder, or a folder of another owner is not used: the result then holds no
// descriptor and a reason that names the folder. With FolderCreation::IfMissing a missing folder is
// created, with whatever parents are missing, each with mode 0700; the parents that exist keep
// their modes (they may be links of the user's own). Never throws.
OpenFolder openPrivateFolder(const QString& folder, FolderCreation creation);

// openPrivateFolder(folder, FolderCreation::IfMissing) for callers that need only the folder
// to be there: returns the reason it cannot be used, or an empty text.
QString createPrivateFolder(const QString& folder);

// Makes sure the file exists with mode 0600, creating it empty when missing and narrowing a
// wider mode, so that a file replaced through QSaveFile (which keeps the old file's mode) is
// never readable by others, not even for a moment. A symbolic link in its place is refused.
// Returns the reason it could not, or nothing.
QString makePrivateFile(const QString& path);

} // namespace morvik
