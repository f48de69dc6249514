#include "ConnectionString.h"

#include "OdbcHandle.h"

using namespace Qt::StringLiterals;

namespace morvik {

QString quoteConnectionValue(const QString& value)
{
    if (!value.contains(u';') && !value.contains(u'{') && !value.contains(u'}'))
        return value;
    QString quoted = value;
    quoted.replace(u"}"_s, u"}}"_s);
    return u'{' + quoted + u'}';
}

QString composeConnectionString(const ConnectionSettings& settings)
{
    return u"Driver={SQL Server};Server="_s + quoteConnectionValue(settings.server) +
           u";Database=Stock_Management;Uid="_s + quoteConnectionValue(settings.user) + u";Pwd="_s +
           quoteConnectionValue(settings.password) + u';';
}

qsizetype longestSettingsText()
{
    return longestConnectionString - composeConnectionString({}).size();
}

QString withoutSecret(QString text, const QString& secret)
{
    if (!secret.isEmpty())
        text.replace(secret, u"********"_s);
    return text;
}

} // namespace morvik
