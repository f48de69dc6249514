#pragma once

#include "ObjectState.h"
#include "OdbcHandle.h"

#include <QString>

#include <mutex>
#include <vector>

namespace morvik {

class Statement;

// One ODBC connection over the driver manager's wide-character entry points. It holds no
// thread affinity: it may be made on one thread and used from another, one thread at a time.
// Statements made over it are ended before it disconnects. Not copyable or movable; own it
// through std::unique_ptr to hand it on.
class Connection {
public:
    // Seconds a login may take before it fails, so that no screen can hang on a silent server.
    static constexpr int defaultConnectionTimeout = 15;

    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const QString& ConnectionString() const { return m_connectionString; }
    // Stored for the next Open.
    void setConnectionString(const QString& connectionString);

    int ConnectionTimeout() const { return m_connectionTimeout; }
    void setConnectionTimeout(int seconds);

    // Open from a successful Open until the connection ends or is found lost. A connection
    // whose server went away counts as Closed once that is known: the driver has noticed it
    // (SQL_ATTR_CONNECTION_DEAD, after a call over the connection failed) or markLost was
    // called. Until then it counts as Open; nothing asks the server. A lost connection can be
    // opened again.
    ObjectState State() const;

    // Opens with the stored connection string, first ending a lost connection's remains.
    // Throws DatabaseError with the driver's diagnostic records when the driver, the server or
    // the login refuses, and, before the driver sees anything, when the string holds a NUL
    // character, when it is longer than longestConnectionString, or when already open.
    void Open();

    // Open and not known to be lost, as far as this object knows: unlike State, it does not
    // ask the driver.
    bool isUsable() const { return m_connected && !m_lost; }

    // For a failure that shows the connection gone (SQLSTATE class 08).
    void markLost() { m_lost = true; }

    // Counts the successful opens, so that what was prepared over one session is not taken
    // for part of the next one.
    quint64 session() const { return m_session; }

    // The connection handle while open, SQL_NULL_HANDLE otherwise.
    SQLHDBC handle() const { return m_connection.get(); }

private:
    friend class Statement;
    void attach(Statement* statement);
    void detach(Statement* statement);
    // Ends every statement, then the connection.
    void close();

    OdbcHandle m_connection;
    bool m_connected = false;
    QString m_connectionString;
    int m_connectionTimeout = defaultConnectionTimeout;
    bool m_lost = false;
    quint64 m_session = 0;

    std::mutex m_statementsMutex;
    std::vector<Statement*> m_statements; // not owned: each removes itself when it goes
};

} // namespace morvik
