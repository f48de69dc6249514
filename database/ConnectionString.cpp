#include "ConnectionString.h"

#include "DatabaseError.h"

using namespace Qt::StringLiterals;

namespace morvik {

QString quoteConnectionValue(const QString& value, ValueQuoting quoting, const QString& what)
{
    if (!value.contains(u';') && !value.contains(u'{') && !value.contains(u'}'))
        return value;
    QString quoted = value;
    if (quoting == ValueQuoting::DoubledBrace)
        quoted.replace(u"}"_s, u"}}"_s);
    else if (value.contains(u"};"_s))
        throw DatabaseError(
            u"The %1 holds \"};\", which the database driver cannot receive."_s.arg(what));
    return u'{' + quoted + u'}';
}

bool namesPortOrInstance(const QString& server)
{
    return server.contains(u',') || server.contains(u'\\');
}

QString composeConnectionString(const ConnectionSettings& settings,
                                const DriverConfiguration& driver)
{
    const ValueQuoting quoting = driver.quoting;
    QString text = u"Driver={"_s + QString::fromUtf16(driverName) + u"};Server="_s +
                   quoteConnectionValue(settings.server, quoting, u"server name"_s) +
                   u";Database=Stock_Management;Uid="_s +
                   quoteConnectionValue(settings.user, quoting, u"user name"_s) + u";Pwd="_s +
                   quoteConnectionValue(settings.password, quoting, u"password"_s) + u';';
    const auto append = [&](const ConnectionEntries& entries) {
        for (const auto& [name, value] : entries)
            text += name + u'=' + quoteConnectionValue(value, quoting, name) + u';';
    };
    append(driver.entries);
    if (!namesPortOrInstance(settings.server))
        append(driver.plainServerEntries);
    return text;
}

QString composeConnectionString(const ConnectionSettings& settings)
{
    return composeConnectionString(settings, systemDriverConfiguration());
}

QString withoutSecret(QString text, const QString& secret)
{
    if (!secret.isEmpty())
        text.replace(secret, u"********"_s);
    return text;
}

} // namespace morvik
