#include "Command.h"

#include "Connection.h"
#include "DatabaseError.h"
#include "OdbcDiagnostics.h"

#include <QSqlError>

namespace morvik {

Command::Command() = default;

Command::~Command()
{
    m_query.reset();
}

void Command::setActiveConnection(const QString& connectionString)
{
    m_activeConnection = connectionString;
}

void Command::offerConnection(std::shared_ptr<Connection> connection)
{
    m_offered = std::move(connection);
}

void Command::setCommandText(const QString& text)
{
    m_commandText = text;
}

void Command::setCommandType(morvik::CommandType type)
{
    m_commandType = type;
}

void Command::appendParameter(const QVariant& value)
{
    m_parameters.append(value);
}

void Command::clearParameters()
{
    m_parameters.clear();
}

void Command::Execute()
{
    QSqlQuery& query = run();
    query.finish();
}

QSqlQuery& Command::ExecuteForRows()
{
    return run();
}

Connection& Command::openConnection()
{
    if (m_connection && m_connectionOpenedFrom == m_activeConnection)
        return *m_connection;
    m_query.reset();
    m_preparedText.clear();
    m_connection.reset();
    // Its statements would run in a session of their own, but a second login to the same
    // server as the same user is the slowest part of a query: one open session serves both.
    if (m_offered && m_offered->State() == ObjectState::Open &&
        m_offered->ConnectionString() == m_activeConnection) {
        m_connection = m_offered;
    } else {
        auto connection = std::make_shared<Connection>();
        connection->setConnectionString(m_activeConnection);
        connection->Open();
        m_connection = std::move(connection);
    }
    m_connectionOpenedFrom = m_activeConnection;
    return *m_connection;
}

QSqlQuery& Command::run()
{
    Connection& connection = openConnection();
    if (!m_query) {
        m_query.emplace(connection.database());
        m_query->setForwardOnly(true);
    }
    QSqlQuery& query = *m_query;
    query.finish();

    bool ok = false;
    if (m_parameters.isEmpty()) {
        m_preparedText.clear();
        ok = query.exec(m_commandText);
    } else {
        // A text prepared once serves every later execution with other values.
        if (m_preparedText != m_commandText || m_preparedText.isNull()) {
            m_preparedText.clear();
            if (!query.prepare(m_commandText))
                throw DatabaseError::fromSqlError(query.lastError(), sqlStateOf(query));
            m_preparedText = m_commandText;
        }
        for (qsizetype i = 0; i < m_parameters.size(); ++i)
            query.bindValue(static_cast<int>(i), m_parameters.at(i));
        ok = query.exec();
    }
    if (!ok)
        throw DatabaseError::fromSqlError(query.lastError(), sqlStateOf(query));
    return query;
}

} // namespace morvik
