/*
 * Decides how a FreeTDS login is protected, and finds out whether FreeTDS is the registered driver
 * at all. Bad settings do not throw: the checks share one refusal text, written only while it is
 * still empty, so the first bad setting is the one reported. A caller has to look at that text
 * before using the other fields. The driver check walks the driver manager's list until the name
 * matches or the list ends.
 */
#include "DriverSecurity.h"

#include "ConnectionString.h"
#include "Errors.h"
#include "OdbcHandle.h"

#include <QStringList>
#include <QVariant>

#include <array>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

constexpr char16_t settingsFileName[] = u"Morvik.ini";

// The value of `key` as yes (true) or no (false); `refusal` names the key otherwise.
bool readChoice(const QVariantMap& settings, const QString& key, bool fallback, QString& refusal)
{
    const QVariant value = settings.value(u"Security/"_s + key);
    // Only an absent key takes the default. A key present with an empty value, as in "Encrypt=",
    // goes on to the comparisons, matches neither word and is refused.
    if (!value.isValid())
        return fallback;
    const QString text = value.toStringList().join(u',').trimmed();
    if (text.compare(u"yes"_s, Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(u"no"_s, Qt::CaseInsensitive) == 0)
        return false;
    if (refusal.isEmpty())
        refusal = u"The setting %1 in the [Security] section of %2 is \"%3\", which is neither "
                  "yes nor no."_s.arg(key, QString::fromUtf16(settingsFileName), text);
    // After a refusal this value is only a filler and does not mean that the setting was accepted.
    return fallback;
}

} // namespace

DriverSecurity readDriverSecurity(const QVariantMap& settings)
{
    DriverSecurity security;
    security.encrypt = readChoice(settings, u"Encrypt"_s, true, security.refusal);
    security.trustServerCertificate =
        readChoice(settings, u"TrustServerCertificate"_s, false, security.refusal);
    // The path is checked whatever the two choices above are, so a bad CAFile refuses the login
    // even with Encrypt=no or TrustServerCertificate=yes. Whether the file exists is not tested
    // here.
    const QVariant caFile = settings.value(u"Security/CAFile"_s);
    if (caFile.isValid()) {
        const QString path = caFile.toStringList().join(u',').trimmed();
        // The driver reads the path from a configuration file of its own, one value a line.
        const bool oneLine = !path.contains(u'\n') && !path.contains(u'\r');
        // A relative path would depend on the process's working folder, and a line break would
        // start a new line in the driver's file.
        if (path.isEmpty() || !path.startsWith(u'/') || !oneLine) {
            if (security.refusal.isEmpty())
                security.refusal =
                    u"The setting CAFile in the [Security] section of %1 is not "
                    "the absolute path of a file."_s.arg(QString::fromUtf16(settingsFileName));
        } else {
            security.caFile = path;
        }
    }
    return security;
}

bool isFreeTdsRegistered()
{
    SQLHENV environment = SQL_NULL_HENV;
    try {
        environment = odbcEnvironment();
    } catch (const DatabaseError&) {
        return false; // no driver can be loaded: the login reports it
    }
    // SQLDriversW takes the sizes of both buffers in characters, not bytes, so the element counts
    // are passed as they are.
    std::array<SQLWCHAR, 256> description{};
    std::array<SQLWCHAR, 4096> attributes{};
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLSMALLINT descriptionLength = 0;
        SQLSMALLINT attributesLength = 0;
        const SQLRETURN result =
            SQLDriversW(environment, direction, description.data(), SQLSMALLINT{description.size()},
                        &descriptionLength, attributes.data(), SQLSMALLINT{attributes.size()},
                        &attributesLength);
        // The end of the list (SQL_NO_DATA) and a real error both leave here: either way no
        // matching driver was found.
        if (!SQL_SUCCEEDED(result))
            return false;
        // Without this step each pass would ask for the first driver again and the loop would not
        // end.
        direction = SQL_FETCH_NEXT;
        const QString name =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(description.data()));
        if (name != QString::fromUtf16(driverName))
            continue;
        // "Key=value" pairs, each ended by a NUL, the list by a second one.
        const SQLWCHAR* pair = attributes.data();
        const SQLWCHAR* end = attributes.data() + attributes.size();
        while (pair < end && *pair != 0) {
            const QString entry = QString::fromUtf16(reinterpret_cast<const char16_t*>(pair));
            // For "Driver=/usr/lib/libtdsodbc.so" the part after the last '/' is "libtdsodbc.so",
            // which is compared with its case.
            if (entry.startsWith(u"Driver="_s, Qt::CaseInsensitive))
                return entry.section(u'/', -1) == u"libtdsodbc.so"_s;
            // The size counts UTF-16 units, as the buffer does, and the 1 skips the NUL:
            // "Driver=a.so" has 11 units, so the next pair starts 12 further on.
            pair += entry.size() + 1;
        }
        return false;
    }
}

QString trustAdvice()
{
    return u"To trust this server on purpose, put its certificate authority's certificate, or "
           "the server's own certificate, in the file that CAFile names in the [Security] "
           "section of %1."_s.arg(QString::fromUtf16(settingsFileName));
}

} // namespace morvik
