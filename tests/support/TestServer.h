#pragma once

#include "ConnectionSettings.h"

#include <QString>

namespace morvik::test {

// The throwaway PostgreSQL server that the test fixture starts, reached through psqlODBC
// registered as the ODBC driver "SQL Server" in a private odbcinst.ini.
struct TestServer {
    QString host;           // always 127.0.0.1
    quint16 port = 0;       // reaches libpq through PGPORT
    QString user;           // login role that owns the database
    QString password;       // that role's password
    QString quotedUser;     // a role whose password holds ';', '}' and '{'
    QString quotedPassword; // and that password
    QString oddUser;        // a role whose name holds quotes, "--", '=' and a tab
    QString oddPassword;    // and its password, which adds ';', '{', '}' and a C0 character
};

// Reads what the fixture wrote, points the driver manager (ODBCSYSINI) and libpq (PGPORT)
// at it for this process, and returns it. Throws std::runtime_error with a hint when the
// fixture has not run. Call it before the first ODBC connection of the process.
const TestServer& testServer();

// What scripts/testdb wrote to `serverFile` for a server it started, without pointing
// anything at it. Throws std::runtime_error when the file is missing or incomplete.
TestServer readTestServer(const QString& serverFile);

// Settings that reach the test server as its login role.
inline ConnectionSettings workingSettings()
{
    const TestServer& server = testServer();
    return {server.host, server.user, server.password};
}

} // namespace morvik::test
