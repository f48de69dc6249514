#include "ConnectionString.h"

#include "Errors.h"
#include "OdbcHandle.h"

#include <QStringList>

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

ServerName splitServerName(const QString& server)
{
    ServerName name;
    if (const qsizetype backslash = server.indexOf(u'\\'); backslash >= 0) {
        name.host = server.left(backslash);
        name.instance = server.mid(backslash + 1);
    } else if (const qsizetype comma = server.lastIndexOf(u','); comma >= 0) {
        name.host = server.left(comma);
        name.port = server.mid(comma + 1);
    } else {
        name.host = server;
    }
    return name;
}

QString composeConnectionString(const ConnectionSettings& settings,
                                const DriverConfiguration& driver)
{
    const ValueQuoting quoting = driver.quoting;
    const bool encrypted = driver.security && driver.security->encrypt;
    if (driver.security && !driver.security->refusal.isEmpty())
        throw DatabaseError(driver.security->refusal);
    // An encrypted login names the driver's configuration section, which carries the host,
    // its port or instance and the encryption; the section is named after the host.
    const QString server =
        encrypted ? u"Servername="_s + quoteConnectionValue(splitServerName(settings.server).host,
                                                            quoting, u"server name"_s)
                  : u"Server="_s + quoteConnectionValue(settings.server, quoting, u"server name"_s);
    QString text = u"Driver={"_s + QString::fromUtf16(driverName) + u"};"_s + server +
                   u";Database=Stock_Management;Uid="_s +
                   quoteConnectionValue(settings.user, quoting, u"user name"_s) + u";Pwd="_s +
                   quoteConnectionValue(settings.password, quoting, u"password"_s) + u';';
    const auto append = [&](const ConnectionEntries& entries) {
        for (const auto& [name, value] : entries) {
            // These would undo the section's choices.
            if (encrypted && (name.compare(u"Encryption"_s, Qt::CaseInsensitive) == 0 ||
                              name.compare(u"Servername"_s, Qt::CaseInsensitive) == 0))
                continue;
            text += name + u'=' + quoteConnectionValue(value, quoting, name) + u';';
        }
    };
    append(driver.entries);
    if (!namesPortOrInstance(settings.server))
        append(driver.plainServerEntries);
    // Its length travels as 16 bits: a longer string would reach the driver cut or wrapped.
    if (text.size() > longestConnectionString)
        throw DatabaseError(u"The server name, user name and password are too long together: "
                            "at most %1 characters."_s.arg(longestSettingsText()));
    return text;
}

QString composeConnectionString(const ConnectionSettings& settings)
{
    return composeConnectionString(settings, systemDriverConfiguration());
}

qsizetype longestSettingsText()
{
    DriverConfiguration driver = systemDriverConfiguration();
    if (driver.security)
        driver.security->refusal.clear(); // refused at the login, with its reason
    return longestConnectionString - composeConnectionString({}, driver).size();
}

QString withoutPasswordEntry(QString text, const QString& password)
{
    static constexpr QStringView keyword = u"Pwd=";
    const QString mask = u"********"_s;
    // The entry as either quoting rule writes it; the one that cannot carry the value never
    // composed a string with it, so the other stands in for it.
    QStringList values{quoteConnectionValue(password)};
    if (!password.contains(u"};"_s))
        values.append(quoteConnectionValue(password, ValueQuoting::SingleBrace));
    const auto entryValueAt = [&](qsizetype start) -> qsizetype {
        const QStringView rest = QStringView(text).sliced(start);
        for (const QString& value : values) {
            const qsizetype end = start + value.size();
            if (rest.startsWith(value) && (end == text.size() || text.at(end) == u';'))
                return value.size();
        }
        return -1;
    };
    qsizetype from = 0;
    for (;;) {
        const qsizetype entry = text.indexOf(keyword, from, Qt::CaseInsensitive);
        if (entry < 0)
            return text;
        // The keyword is case-insensitive by the ODBC rules; the value is compared exactly.
        const qsizetype start = entry + keyword.size();
        if (const qsizetype length = entryValueAt(start); length >= 0) {
            text.replace(start, length, mask);
            from = start + mask.size();
        } else {
            from = start;
        }
    }
}

} // namespace morvik
