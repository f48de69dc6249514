/*
 * Decodes bytes in the system encoding into a QString with a single decoder call.
 */
#include "LocaleText.h"

#include <QStringDecoder>

namespace morvik {

QString localText(QByteArrayView bytes)
{
    // Stateless because no later call could complete a sequence cut short at the end.
    QStringDecoder decoder(QStringDecoder::System, QStringDecoder::Flag::Stateless |
                                                       QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

} // namespace morvik
