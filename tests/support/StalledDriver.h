#pragma once

#include "StalledDriverName.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <atomic>

namespace morvik::test {

// The tests' own ODBC driver (StalledDriver.cpp) registered as "SQL Server" in a private
// odbcinst.ini, which the driver manager finds through ODBCSYSINI for as long as this lives.
// The driver manager reads ODBCSYSINI once per process: create it before the first ODBC call,
// and do not mix it with testServer() in one process.
class StalledDriverRegistration {
public:
    // Throws std::runtime_error when the folder or file cannot be made.
    StalledDriverRegistration();
    ~StalledDriverRegistration();
    StalledDriverRegistration(const StalledDriverRegistration&) = delete;
    StalledDriverRegistration& operator=(const StalledDriverRegistration&) = delete;

    // A server whose login sleeps far beyond any login timeout.
    static QString stalledServer() { return QString::fromLatin1(stalledServerName); }
    // A server whose login is refused with the whole connection string in the message.
    static QString echoingServer() { return QString::fromLatin1(echoingServerName); }
    // A server whose login succeeds at once and whose statements wait until SQLCancel.
    static QString stallingStatementsServer() { return QStringLiteral("127.0.0.1"); }
    // A statement for that server whose wait a cancel ends with success, and whose rows then
    // come without end, whatever SQLCancel says.
    static QString endlessRowsStatement() { return QString::fromLatin1(endlessRowsText); }
    // The driver's statements that are not freed yet; -1 before the driver is loaded.
    static int liveStatements();

private:
    QTemporaryDir m_folder;
    QByteArray m_saved;
    bool m_wasSet;
};

// ODBC handles straight from the driver manager: an environment, a connection and a
// statement, released in that order's reverse when it goes.
class OdbcSession {
public:
    OdbcSession();
    ~OdbcSession();
    OdbcSession(const OdbcSession&) = delete;
    OdbcSession& operator=(const OdbcSession&) = delete;

    // SQLDriverConnectW with `loginTimeout` seconds as SQL_ATTR_LOGIN_TIMEOUT. Throws
    // DatabaseError with the driver's diagnostic.
    void connect(const QString& connectionString, int loginTimeout);
    // SQLExecDirectW with `queryTimeout` seconds as SQL_ATTR_QUERY_TIMEOUT. Throws DatabaseError.
    void execute(const QString& statement, int queryTimeout);
    // SQLCancel on the statement; safe while execute() runs on another thread.
    void cancel() noexcept;

private:
    void* m_environment = nullptr;
    void* m_connection = nullptr;
    std::atomic<void*> m_statement = nullptr; // read by cancel() on another thread
    bool m_connected = false;
};

// "Driver={SQL Server};Server=<server>;Database=Stock_Management;Uid=u;Pwd=p;"
QString stalledDriverConnectionString(const QString& server);

} // namespace morvik::test
