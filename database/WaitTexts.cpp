/*
 * Composes a wait's texts; an empty server still gives "Connecting to …".
 */
#include "WaitTexts.h"

using namespace Qt::StringLiterals;

namespace morvik {

QString connectingText(const QString& server)
{
    return u"Connecting to "_s + server + u"\u2026"_s;
}

QString waitingText()
{
    return u"Waiting for the database\u2026"_s;
}

} // namespace morvik
