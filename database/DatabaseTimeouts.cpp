/*
 * Reads the login and query timeouts from the application settings, keeping the default of each
 * one that is absent or unusable.
 */
#include "DatabaseTimeouts.h"

#include "ApplicationSettingsFile.h"

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

std::chrono::seconds readSeconds(const QVariantMap& settings, const QString& key,
                                 std::chrono::seconds fallback)
{
    const auto value = settings.constFind(key);
    if (value == settings.constEnd())
        return fallback;
    bool whole = false;
    const qlonglong seconds = value->toString().trimmed().toLongLong(&whole);
    // An out-of-range value is not clamped: "0", "1.5", "30s" and anything above the longest
    // timeout all give the fallback, while " 30 " gives 30.
    if (!whole || seconds < 1 || seconds > DatabaseTimeouts::longest.count())
        return fallback;
    return std::chrono::seconds(seconds);
}

} // namespace

DatabaseTimeouts readDatabaseTimeouts()
{
    DatabaseTimeouts timeouts;
    const QVariantMap settings = readApplicationSettings();
    timeouts.login = readSeconds(settings, u"Database/LoginTimeout"_s, timeouts.login);
    timeouts.query = readSeconds(settings, u"Database/QueryTimeout"_s, timeouts.query);
    return timeouts;
}

} // namespace morvik
