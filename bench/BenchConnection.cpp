/*
 * Gives the benchmarks their two ways to the server: a settings file for the application's own
 * classes, and a bare QODBC connection that reads whole results. Failures of the latter are thrown
 * as DatabaseError with the driver's text.
 */
#include "BenchConnection.h"

#include "ConnectionString.h"
#include "Errors.h"
#include "SettingsFile.h"
#include "TemporaryUserFiles.h"
#include "TestServer.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace morvik::bench {

struct ApplicationSettings::Files {
    test::TemporaryUserFiles files;
};

ApplicationSettings::ApplicationSettings()
    : ApplicationSettings(test::workingSettings())
{
}

ApplicationSettings::ApplicationSettings(const ConnectionSettings& settings)
    : m_files(std::make_unique<Files>())
{
    writeSettingsFile(settings);
}

ApplicationSettings::~ApplicationSettings() = default;

RawConnection::RawConnection()
    : RawConnection(composeConnectionString(test::workingSettings()))
{
}

RawConnection::RawConnection(const QString& connectionString)
    : m_name(u"bench-raw"_s)
{
    // The fixed name allows one RawConnection at a time in a process, since addDatabase replaces a
    // connection of the same name.
    QSqlDatabase database = QSqlDatabase::addDatabase(u"QODBC"_s, m_name);
    database.setDatabaseName(connectionString);
    if (!database.open())
        throw DatabaseError(database.lastError().text());
}

RawConnection::~RawConnection()
{
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

std::vector<QVariant> RawConnection::fetchAll(const QString& query)
{
    QSqlQuery sql(QSqlDatabase::database(m_name, false));
    sql.setForwardOnly(true);
    if (!sql.exec(query))
        throw DatabaseError(sql.lastError().text());
    const int columns = sql.record().count();
    // Flat, row by row: with 2 columns, the second value of the third row is at index 5.
    std::vector<QVariant> values;
    while (sql.next()) {
        for (int c = 0; c < columns; ++c)
            values.push_back(sql.value(c));
    }
    // next() returns false at the end and on an error alike.
    if (sql.lastError().isValid())
        throw DatabaseError(sql.lastError().text());
    return values;
}

} // namespace morvik::bench
