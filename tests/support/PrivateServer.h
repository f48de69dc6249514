#pragma once

#include "ConnectionSettings.h"
#include "TestServer.h"

#include <QString>
#include <QStringList>

namespace morvik::test {

// A PostgreSQL server of the test's own, started by scripts/testdb in `folder`, for the tests
// that stop a server: the fixture's server serves other test programs at the same time and
// must stay up. Its roles and database are those of the fixture's, with passwords of its own.
// Reach it by pointing PGPORT at port() (PortOverride).
class PrivateServer {
public:
    enum class Database { StockManagement, None };

    // Throws std::runtime_error with the script's words when the server cannot be started.
    explicit PrivateServer(const QString& folder, Database database = Database::StockManagement);
    // Stops the server and deletes its data.
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    const TestServer& server() const { return m_server; }
    quint16 port() const { return m_server.port; }
    // Settings that reach it as its login role.
    ConnectionSettings workingSettings() const;

    // Shuts the server down the way an administrator does (fast): every session ends. Its
    // data stays. Throws std::runtime_error.
    void pause() const;
    // Starts a paused server again on the same port; a running one stays as it is. Throws
    // std::runtime_error.
    void resume() const;

private:
    void runScript(const QStringList& arguments) const;

    QString m_folder;
    TestServer m_server;
};

} // namespace morvik::test
