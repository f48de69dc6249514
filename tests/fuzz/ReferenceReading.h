#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>

#include <optional>

namespace morvik::fuzz {

// The lines of `data` by the rules the settings file and the setup log share: a line ends at
// CR or at CR LF; an LF alone stays in the line; the last line may end at the end of the
// data, and a line end there opens no further, empty line. Byte by byte, as plainly as it
// can be said, to check the readers' faster ways against.
inline QList<QByteArray> referenceLines(const QByteArray& data)
{
    QList<QByteArray> lines;
    QByteArray line;
    bool lineOpen = false;
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (data[i] != '\r') {
            line.append(data[i]);
            lineOpen = true;
            continue;
        }
        lines.append(line);
        line.clear();
        lineOpen = false;
        if (i + 1 < data.size() && data[i + 1] == '\n')
            ++i;
    }
    if (lineOpen)
        lines.append(line);
    return lines;
}

// Bytes in the locale encoding as the text that QString::toLocal8Bit made them from: a leading
// U+FEFF is a character like any other, no byte order mark.
inline QString referenceText(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::System, QStringDecoder::Flag::Stateless |
                                                       QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

// UTF-8 bytes as text, decoded by hand by RFC 3629: each character is one lead byte and the
// continuation bytes (10xxxxxx) it announces, in the shortest form for its value, neither a
// surrogate (U+D800 to U+DFFF) nor beyond U+10FFFF. Nothing when any byte breaks the rules,
// a cut-off sequence at the end included. A leading U+FEFF is a character like any other.
inline std::optional<QString> referenceUtf8Text(const QByteArray& bytes)
{
    QString text;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int continuations = 0;
        char32_t value = 0;
        char32_t smallest = 0;
        if (lead < 0x80) {
            value = lead;
        } else if (lead >= 0xc0 && lead < 0xe0) {
            continuations = 1;
            value = lead & 0x1fu;
            smallest = 0x80;
        } else if (lead >= 0xe0 && lead < 0xf0) {
            continuations = 2;
            value = lead & 0x0fu;
            smallest = 0x800;
        } else if (lead >= 0xf0 && lead < 0xf8) {
            continuations = 3;
            value = lead & 0x07u;
            smallest = 0x10000;
        } else {
            return std::nullopt; // a continuation byte without a lead, or 0xf8 to 0xff
        }
        if (i + continuations >= bytes.size())
            return std::nullopt;
        for (int k = 1; k <= continuations; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xc0u) != 0x80u)
                return std::nullopt;
            value = (value << 6) | (next & 0x3fu);
        }
        if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return std::nullopt;
        // QString::fromUcs4 would take a leading U+FEFF for a byte order mark.
        if (QChar::requiresSurrogates(value)) {
            text += QChar(QChar::highSurrogate(value));
            text += QChar(QChar::lowSurrogate(value));
        } else {
            text += QChar(static_cast<char16_t>(value));
        }
        i += 1 + continuations;
    }
    return text;
}

} // namespace morvik::fuzz
