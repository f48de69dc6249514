// Any bytes as the connection settings file, read through readSettingsFile() from where the
// per-user files seam puts it and through parseSettingsLines(), against a plain reading of
// the same bytes by the line rules and a UTF-8 decoder of the target's own.

#include "Errors.h"
#include "FuzzCheck.h"
#include "FuzzUserFiles.h"
#include "PasswordProtection.h"
#include "ReferenceReading.h"
#include "SettingsFile.h"

#include <QFileInfo>

#include <array>

#include <cstddef>
#include <cstdint>
#include <optional>

using morvik::ConnectionSettings;
using morvik::fuzz::require;

namespace {

std::optional<morvik::fuzz::FuzzUserFiles> userFiles;

// What a reading gives: the three values, nothing, or the reason it failed.
struct Reading {
    std::optional<ConnectionSettings> settings;
    QString failure;
    bool operator==(const Reading&) const = default;
};

// The first three lines in UTF-8, nothing when there are fewer, or the first of them that is
// not valid UTF-8.
Reading referenceReading(const QByteArray& content)
{
    const QList<QByteArray> lines = morvik::fuzz::referenceLines(content);
    if (lines.size() < 3)
        return {};
    std::array<QString, 3> values;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::optional<QString> value =
            morvik::fuzz::referenceUtf8Text(lines[static_cast<qsizetype>(i)]);
        if (!value)
            return {std::nullopt,
                    QStringLiteral("The settings file is not valid UTF-8 (line %1).").arg(i + 1)};
        values[i] = *value;
    }
    return {ConnectionSettings{values[0], values[1], values[2]}, {}};
}

template <typename Read> Reading readingOf(Read read)
{
    try {
        return {read(), {}};
    } catch (const morvik::FileError& error) {
        return {std::nullopt, error.message()};
    }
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

Reading read(const morvik::test::TemporaryUserFiles& files, const QByteArray& content)
{
    files.writeSettingsBytes(content);
    return readingOf([] { return morvik::readSettingsFile(); });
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
    const Reading expected = referenceReading(content);

    const Reading parsed = readingOf([&] { return morvik::parseSettingsLines(content); });
    require(parsed == expected,
            "parseSettingsLines gives the first three lines, nothing, or the first bad line");
    require(!holdsCarriageReturn(parsed.settings), "no parsed value holds a CR");

    // Without a key every password line is plain text: the three lines come back as they are.
    const morvik::test::TemporaryUserFiles& withoutKey = userFiles->useNoKey();
    const Reading plain = read(withoutKey, content);
    require(plain == expected,
            "readSettingsFile gives the first three lines, nothing, or the first bad line");
    require(!QFileInfo::exists(withoutKey.keyFile()), "reading the file makes no key");

    // With a key the password line is recovered, whatever it holds.
    const Reading reading = read(userFiles->useKey(), content);
    Reading recovered = expected;
    if (recovered.settings)
        recovered.settings->password = morvik::recoverPassword(recovered.settings->password);
    require(reading == recovered, "readSettingsFile recovers the third line");
    const std::optional<ConnectionSettings>& settings = reading.settings;
    require(!namesHoldCarriageReturn(settings), "no server or user name read holds a CR");

    // What was read is written back and read again unchanged.
    if (settings) {
        try {
            morvik::writeSettingsFile(*settings);
        } catch (const morvik::FileError& error) {
            std::fprintf(stderr, "==fuzz== %s\n", qUtf8Printable(error.message()));
            require(false, "settings just read can be written");
        }
        require(readingOf([] { return morvik::readSettingsFile(); }) == reading,
                "written settings read back unchanged");
    }
    return 0;
}
