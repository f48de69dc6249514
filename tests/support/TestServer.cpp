/*
 * Turns the KEY=VALUE file left by the database fixture into a TestServer, and for the fixture's
 * own server also points this process at it. Both entry points pass through ServerSettings, which
 * reads the file once and refuses missing or empty values, so a partly filled TestServer is not
 * returned. testServer() additionally sets environment variables, which must happen before the
 * first ODBC connection; readTestServer() leaves the environment alone. Problems surface as
 * std::runtime_error naming the file.
 */
#include "TestServer.h"

#include <QFile>
#include <QHash>
#include <QStringList>

#include <stdexcept>
#include <string>

using namespace Qt::StringLiterals;

namespace morvik::test {

namespace {

const QString fixtureServerFile = QStringLiteral(MORVIK_TEST_SERVER_FILE);

[[noreturn]] void throwNotReady(const QString& serverFile, const QString& problem)
{
    QString message =
        u"The test database server is not available (%1: %2)"_s.arg(serverFile, problem);
    // Only the fixture's own file gets the hint, since ctest does not write a file that a caller
    // of readTestServer names.
    if (serverFile == fixtureServerFile)
        message += u"; run the tests through ctest or scripts/test, which start it"_s;
    throw std::runtime_error(message.toStdString());
}

// scripts/testdb writes plain KEY=VALUE lines; a value is everything after the first '='.
QHash<QString, QString> readSettings(const QString& serverFile)
{
    QFile file(serverFile);
    if (!file.open(QIODevice::ReadOnly))
        throwNotReady(serverFile, file.errorString());
    QHash<QString, QString> settings;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString& line : lines) {
        const qsizetype separator = line.indexOf(u'=');
        // Skips lines without '=' (-1) and with an empty key (0). "A=b=c" gives key "A" and value
        // "b=c"; a repeated key keeps its last value.
        if (separator > 0)
            settings.insert(line.left(separator), line.mid(separator + 1));
    }
    return settings;
}

class ServerSettings {
public:
    explicit ServerSettings(const QString& serverFile)
        : m_file(serverFile)
        , m_settings(readSettings(serverFile))
    {
    }

    QString required(const QString& key) const
    {
        // value() gives an empty string for an absent key, so absent and empty fail alike.
        const QString value = m_settings.value(key);
        if (value.isEmpty())
            throwNotReady(m_file, key + u" is missing"_s);
        return value;
    }

    quint16 requiredPort() const
    {
        const QString key = u"MORVIK_TEST_PORT"_s;
        bool ok = false;
        const ushort port = required(key).toUShort(&ok);
        // toUShort refuses text that is no number and values above 65535; 0 parses, so it needs
        // its own test.
        if (!ok || port == 0)
            throwNotReady(m_file, key + u" is not a port number"_s);
        return port;
    }

private:
    QString m_file;
    QHash<QString, QString> m_settings;
};

TestServer serverFrom(const ServerSettings& settings)
{
    TestServer server;
    server.host = settings.required(u"MORVIK_TEST_HOST"_s);
    server.port = settings.requiredPort();
    server.user = settings.required(u"MORVIK_TEST_USER"_s);
    server.password = settings.required(u"MORVIK_TEST_PASSWORD"_s);
    server.quotedUser = settings.required(u"MORVIK_TEST_QUOTED_USER"_s);
    server.quotedPassword = settings.required(u"MORVIK_TEST_QUOTED_PASSWORD"_s);
    server.oddUser = settings.required(u"MORVIK_TEST_ODD_USER"_s);
    server.oddPassword = settings.required(u"MORVIK_TEST_ODD_PASSWORD"_s);
    return server;
}

TestServer loadTestServer()
{
    const ServerSettings settings(fixtureServerFile);
    TestServer server = serverFrom(settings);
    // Read before the first qputenv, so an incomplete file throws with the environment still
    // unchanged.
    const QString odbcSystemFolder = settings.required(u"MORVIK_TEST_ODBCSYSINI"_s);

    // The connection string the application composes names no port, so libpq under psqlODBC
    // takes it from PGPORT; the driver name "SQL Server" comes from the private odbcinst.ini.
    qputenv("ODBCSYSINI", QFile::encodeName(odbcSystemFolder));
    // psqlODBC needs no entries beyond the composed ones: whatever the machine's own
    // Morvik/Morvik.ini adds for another driver (scripts/register-freetds) stays out.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(odbcSystemFolder));
    qputenv("PGPORT", QByteArray::number(server.port));
    return server;
}

} // namespace

const TestServer& testServer()
{
    // Initialised on the first call only; if loading throws, the next call tries again.
    static const TestServer server = loadTestServer();
    return server;
}

TestServer readTestServer(const QString& serverFile)
{
    return serverFrom(ServerSettings(serverFile));
}

} // namespace morvik::test
