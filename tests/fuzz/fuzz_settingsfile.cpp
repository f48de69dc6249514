// Any bytes as the connection settings file, read through readSettingsFile() from where the
// per-user files seam puts it and through parseSettingsLines(), against a plain reading of
// the same bytes by the line rules.

#include "DatabaseError.h"
#include "FuzzCheck.h"
#include "FuzzUserFiles.h"
#include "PasswordProtection.h"
#include "ReferenceReading.h"
#include "SettingsFile.h"

#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <optional>

using morvik::ConnectionSettings;
using morvik::fuzz::require;

namespace {

std::optional<morvik::fuzz::FuzzUserFiles> userFiles;

// The first three lines in the locale encoding, or nothing when there are fewer.
std::optional<ConnectionSettings> referenceSettings(const QByteArray& content)
{
    using morvik::fuzz::referenceText;
    const QList<QByteArray> lines = morvik::fuzz::referenceLines(content);
    if (lines.size() < 3)
        return std::nullopt;
    return ConnectionSettings{referenceText(lines[0]), referenceText(lines[1]),
                              referenceText(lines[2])};
}

bool namesHoldCarriageReturn(const std::optional<ConnectionSettings>& settings)
{
    return settings && (settings->server.contains(u'\r') || settings->user.contains(u'\r'));
}

// A recovered password may hold any character; a stored line cannot hold a CR.
bool holdsCarriageReturn(const std::optional<ConnectionSettings>& settings)
{
    return namesHoldCarriageReturn(settings) || (settings && settings->password.contains(u'\r'));
}

std::optional<ConnectionSettings> read(const morvik::test::TemporaryUserFiles& files,
                                       const QByteArray& content)
{
    files.writeSettingsBytes(content);
    return morvik::readSettingsFile();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    userFiles.emplace();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray content = morvik::fuzz::bytesOf(data, size);
    const std::optional<ConnectionSettings> expected = referenceSettings(content);

    const std::optional<ConnectionSettings> parsed = morvik::parseSettingsLines(content);
    require(parsed == expected, "parseSettingsLines gives the first three lines, or nothing");
    require(!holdsCarriageReturn(parsed), "no parsed value holds a CR");

    // Without a key every password line is plain text: the three lines come back as they are.
    const morvik::test::TemporaryUserFiles& withoutKey = userFiles->useNoKey();
    const std::optional<ConnectionSettings> plain = read(withoutKey, content);
    require(plain == expected, "readSettingsFile gives the first three lines, or nothing");
    require(!QFileInfo::exists(withoutKey.keyFile()), "reading the file makes no key");

    // With a key the password line is recovered, whatever it holds.
    const std::optional<ConnectionSettings> settings = read(userFiles->useKey(), content);
    std::optional<ConnectionSettings> recovered = expected;
    if (recovered)
        recovered->password = morvik::recoverPassword(recovered->password);
    require(settings == recovered, "readSettingsFile recovers the third line");
    require(!namesHoldCarriageReturn(settings), "no server or user name read holds a CR");

    // What was read is written back and read again unchanged.
    if (settings) {
        try {
            morvik::writeSettingsFile(*settings);
        } catch (const morvik::DatabaseError& error) {
            std::fprintf(stderr, "==fuzz== %s\n", qUtf8Printable(error.message()));
            require(false, "settings just read can be written");
        }
        require(morvik::readSettingsFile() == settings, "written settings read back unchanged");
    }
    return 0;
}
