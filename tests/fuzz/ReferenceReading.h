#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>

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

} // namespace morvik::fuzz
