// Any text as the stored password line, recovered with and without a key in place, and any
// password the locale encoding can represent protected and recovered again.
//
// The first byte picks how the rest becomes text (its value modulo 3): as Latin-1, which
// reaches the Base64 and seal checks most often; as UTF-8; or as UTF-16 code units in
// little-endian order, which brings characters beyond Latin-1 and lone surrogates.

#include "FuzzCheck.h"
#include "FuzzUserFiles.h"
#include "PasswordProtection.h"
#include "ReferenceReading.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringEncoder>

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <optional>

using namespace Qt::StringLiterals;
using morvik::fuzz::require;
using morvik::fuzz::requireEqual;

namespace {

std::optional<morvik::fuzz::FuzzUserFiles> userFiles;

QString textFrom(const QByteArray& input)
{
    if (input.isEmpty())
        return {};
    const QByteArray rest = input.sliced(1);
    switch (static_cast<unsigned char>(input[0]) % 3) {
    case 0:
        return QString::fromLatin1(rest);
    case 1:
        return QString::fromUtf8(rest);
    default: {
        QString text;
        for (qsizetype i = 0; i + 1 < rest.size(); i += 2)
            text.append(QChar(static_cast<char16_t>(static_cast<unsigned char>(rest[i]) |
                                                    static_cast<unsigned char>(rest[i + 1]) << 8)));
        return text;
    }
    }
}

bool localeRepresents(const QString& text)
{
    QStringEncoder encoder(QStringEncoder::System, QStringEncoder::Flag::Stateless);
    const QByteArray encoded = encoder(text);
    return !encoder.hasError();
}

// What the line holds when it is sealed under the fixed key: strict Base64 of the nonce, the
// tag and the sealed bytes, which open under it. Nothing for any other line.
std::optional<QString> sealedPassword(const QString& line)
{
    for (const QChar character : line) {
        if (character.unicode() > 0xff)
            return std::nullopt;
    }
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(line.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    constexpr qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (!decoded || (*decoded).size() < overhead)
        return std::nullopt;
    const QByteArray& sealed = *decoded;
    const auto* sealedBytes = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray plain(sealed.size() - overhead, Qt::Uninitialized);
    const QByteArray key = morvik::fuzz::fixedKey();
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(plain.data()),
            sealedBytes + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES),
            sealedBytes, reinterpret_cast<const unsigned char*>(key.constData())) != 0)
        return std::nullopt;
    return morvik::fuzz::referenceText(plain);
}

QString recovered(const QString& line)
{
    try {
        return morvik::recoverPassword(line);
    } catch (...) {
        require(false, "recoverPassword never throws");
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    require(sodium_init() >= 0, "libsodium initialises");
    userFiles.emplace();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = textFrom(morvik::fuzz::bytesOf(data, size));

    // Without a key every line is the password in plain text, and no key is made.
    const morvik::test::TemporaryUserFiles& withoutKey = userFiles->useNoKey();
    requireEqual(recovered(text), text, "without a key the line comes back unchanged");
    require(!QFileInfo::exists(withoutKey.keyFile()), "recovering makes no key");

    // With the key a sealed line gives its password and any other line comes back unchanged.
    userFiles->useKey();
    requireEqual(recovered(text), sealedPassword(text).value_or(text),
                 "with a key a sealed line gives its password, any other line itself");

    // The text as a password: protected into one padded Base64 line that gives it back.
    const QString line = morvik::protectPassword(text);
    static const QRegularExpression paddedBase64(QRegularExpression::anchoredPattern(
        u"([A-Za-z0-9+/]{4})*([A-Za-z0-9+/]{2}(==|[A-Za-z0-9+/]=))?"_s));
    require(paddedBase64.match(line).hasMatch(), "a protected password is padded Base64");
    const QString expected =
        localeRepresents(text) ? text : morvik::fuzz::referenceText(text.toLocal8Bit());
    requireEqual(recovered(line), expected, "a protected password is recovered as it was");
    requireEqual(sealedPassword(line), expected, "a protected password is sealed under the key");

    userFiles->useNoKey();
    requireEqual(recovered(line), line, "a sealed line met without its key is plain text");
    return 0;
}
