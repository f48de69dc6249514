#include "TestServer.h"

#include <QFile>
#include <QHash>
#include <QStringList>

#include <stdexcept>
#include <string>

using namespace Qt::StringLiterals;

namespace morvik::test {

namespace {

const QString serverFile = QStringLiteral(MORVIK_TEST_SERVER_FILE);

[[noreturn]] void throwNotReady(const QString& problem)
{
    throw std::runtime_error(
        (u"The test database server is not available (%1: %2); run the tests through ctest or "
         "scripts/test, which start it."_s.arg(serverFile, problem))
            .toStdString());
}

// The fixture writes plain KEY=VALUE lines; a value is everything after the first '='.
QHash<QString, QString> readSettings()
{
    QFile file(serverFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throwNotReady(file.errorString());
    QHash<QString, QString> settings;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString& line : lines) {
        const qsizetype separator = line.indexOf(u'=');
        if (separator > 0)
            settings.insert(line.left(separator), line.mid(separator + 1));
    }
    return settings;
}

QString required(const QHash<QString, QString>& settings, const QString& key)
{
    const QString value = settings.value(key);
    if (value.isEmpty())
        throwNotReady(key + u" is missing"_s);
    return value;
}

quint16 requiredPort(const QHash<QString, QString>& settings)
{
    const QString key = u"MORVIK_TEST_PORT"_s;
    bool ok = false;
    const ushort port = required(settings, key).toUShort(&ok);
    if (!ok || port == 0)
        throwNotReady(key + u" is not a port number"_s);
    return port;
}

TestServer loadTestServer()
{
    const QHash<QString, QString> settings = readSettings();
    TestServer server;
    server.host = required(settings, u"MORVIK_TEST_HOST"_s);
    server.port = requiredPort(settings);
    server.user = required(settings, u"MORVIK_TEST_USER"_s);
    server.password = required(settings, u"MORVIK_TEST_PASSWORD"_s);
    server.quotedUser = required(settings, u"MORVIK_TEST_QUOTED_USER"_s);
    server.quotedPassword = required(settings, u"MORVIK_TEST_QUOTED_PASSWORD"_s);
    const QString odbcSystemFolder = required(settings, u"MORVIK_TEST_ODBCSYSINI"_s);

    // The connection string the application composes names no port, so libpq under psqlODBC
    // takes it from PGPORT; the driver name "SQL Server" comes from the private odbcinst.ini.
    qputenv("ODBCSYSINI", QFile::encodeName(odbcSystemFolder));
    qputenv("PGPORT", QByteArray::number(server.port));
    return server;
}

} // namespace

const TestServer& testServer()
{
    static const TestServer server = loadTestServer();
    return server;
}

} // namespace morvik::test
