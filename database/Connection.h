#pragma once

#include "ObjectState.h"

#include <QSqlDatabase>
#include <QString>

namespace morvik {

// One ODBC connection through Qt SQL's QODBC driver. It owns a uniquely named QSqlDatabase
// and removes it when it goes, which ends the connection.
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
    // (a call over the connection failed) or markLost was called. Until then it counts as
    // Open; nothing asks the server. A lost connection can be opened again.
    ObjectState State() const;

    // Opens with the stored connection string, first ending a lost connection's remains.
    // Throws DatabaseError with the driver's reason when the driver, the server or the login
    // refuses, when the string holds a NUL character, or when already open.
    void Open();

    // For a failure that shows the connection gone when the driver does not report it so.
    void markLost() { m_lost = true; }

    // Counts the successful opens, so that what was prepared over one session is not taken
    // for part of the next one.
    quint64 session() const { return m_session; }

    // The open Qt SQL connection, for the commands that run over it.
    QSqlDatabase& database() { return m_database; }

private:
    QString m_name;
    QSqlDatabase m_database;
    QString m_connectionString;
    int m_connectionTimeout = defaultConnectionTimeout;
    bool m_lost = false;
    quint64 m_session = 0;
};

} // namespace morvik
