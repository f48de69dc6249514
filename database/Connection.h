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

    ObjectState State() const;

    // Opens with the stored connection string; throws DatabaseError with the driver's reason
    // when the driver, the server or the login refuses, or when already open.
    void Open();

    // The open Qt SQL connection, for the commands that run over it.
    QSqlDatabase& database() { return m_database; }

private:
    QString m_name;
    QSqlDatabase m_database;
    QString m_connectionString;
    int m_connectionTimeout = defaultConnectionTimeout;
};

} // namespace morvik
