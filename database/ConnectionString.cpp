#include "ConnectionString.h"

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

QString withoutPasswordEntry(QString text, const QString& password)
{
    static constexpr QStringView keyword = u"Pwd=";
    const QString mask = u"********"_s;
    const QString value = quoteConnectionValue(password);
    qsizetype from = 0;
    for (;;) {
        const qsizetype entry = text.indexOf(keyword, from, Qt::CaseInsensitive);
        if (entry < 0)
            return text;
        // The keyword is case-insensitive by the ODBC rules; the value is compared exactly.
        const qsizetype start = entry + keyword.size();
        const qsizetype end = start + value.size();
        const QStringView rest = QStringView(text).sliced(start);
        if (rest.startsWith(value) && (end == text.size() || text.at(end) == u';')) {
            text.replace(start, value.size(), mask);
            from = start + mask.size();
        } else {
            from = start;
        }
    }
}

} // namespace morvik
