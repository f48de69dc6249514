#include "DatabaseTimeouts.h"

#include "UserFileLocations.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

std::chrono::seconds readSeconds(const QSettings& settings, const QString& key,
                                 std::chrono::seconds fallback)
{
    if (!settings.contains(key))
        return fallback;
    bool whole = false;
    const qlonglong seconds = settings.value(key).toString().trimmed().toLongLong(&whole);
    if (!whole || seconds < 1 || seconds > DatabaseTimeouts::longest.count())
        return fallback;
    return std::chrono::seconds(seconds);
}

} // namespace

DatabaseTimeouts readDatabaseTimeouts()
{
    DatabaseTimeouts timeouts;
    const QSettings settings(userFileLocations().applicationSettingsFile(), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return timeouts;
    timeouts.login = readSeconds(settings, u"Database/LoginTimeout"_s, timeouts.login);
    timeouts.query = readSeconds(settings, u"Database/QueryTimeout"_s, timeouts.query);
    return timeouts;
}

} // namespace morvik
