/*
 * Builds the driver's configuration from one read of the system settings, so the quoting rule,
 * both entry lists and the security choices come from the same state of the file. Entry names are
 * filtered before anything is kept, while values pass through as text. The driver manager is asked
 * last, and only its answer decides whether the security part is filled in.
 */
#include "DriverConfiguration.h"

#include "ApplicationSettingsFile.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

bool isAcceptedEntryName(const QString& name)
{
    static const QStringList composed{u"Driver"_s, u"Server"_s, u"Database"_s, u"Uid"_s,
                                      u"Pwd"_s,    u"DSN"_s,    u"FileDSN"_s,  u"SaveFile"_s};
    // Connection string keywords ignore case, so "PWD" must be refused just like "Pwd".
    if (name.isEmpty() || composed.contains(name, Qt::CaseInsensitive))
        return false;
    // isLetterOrNumber accepts letters of every script, hence the extra ASCII bound: "TDS_Version"
    // passes, while a name with a space or an accented letter does not.
    for (const QChar character : name) {
        if (!(character.isLetterOrNumber() && character.unicode() < 0x80) && character != u'_')
            return false;
    }
    return true;
}

ConnectionEntries readEntries(const QVariantMap& settings, const QString& group)
{
    ConnectionEntries entries;
    const QString prefix = group + u'/';
    for (auto setting = settings.constBegin(); setting != settings.constEnd(); ++setting) {
        if (!setting.key().startsWith(prefix))
            continue;
        // "Entries/TDS_Version" becomes "TDS_Version". A deeper key keeps a '/' in its name and is
        // dropped by the name check. Entries follow the map's key order, not the order in the
        // file.
        const QString name = setting.key().sliced(prefix.size());
        if (!isAcceptedEntryName(name))
            continue;
        // An INI value with a comma reads back as a list; the entry is the text as written.
        entries.append({name, setting.value().toStringList().join(u',')});
    }
    return entries;
}

} // namespace

DriverConfiguration systemDriverConfiguration()
{
    const QVariantMap settings = readSystemSettings();
    DriverConfiguration configuration;
    if (settings.value(u"ConnectionString/Quoting"_s).toString() == u"SingleBrace"_s)
        configuration.quoting = ValueQuoting::SingleBrace;
    configuration.entries = readEntries(settings, u"Entries"_s);
    configuration.plainServerEntries = readEntries(settings, u"PlainServerEntries"_s);
    if (isFreeTdsRegistered())
        configuration.security = readDriverSecurity(settings);
    return configuration;
}

} // namespace morvik
