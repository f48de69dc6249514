/*
 * Runs SQL text over a borrowed connection, reusing one prepared statement. Both ways of executing
 * go through run(), which gets a statement matching the connection's session, prepares the text if
 * it changed, then applies timeout and parameters.
 */
#include "Command.h"

#include "AdoErrors.h"
#include "Connection.h"
#include "Errors.h"
#include "Statement.h"

using namespace Qt::StringLiterals;

namespace morvik {

Command::Command() = default;

Command::~Command() = default;

void Command::setActiveConnection(Connection* connection)
{
    m_connection = connection;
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

void Command::setCommandTimeout(int seconds)
{
    m_commandTimeout = seconds;
}

void Command::Execute()
{
    run().closeCursor();
}

Statement& Command::ExecuteForRows()
{
    return run();
}

void Command::Cancel()
{
    // Held throughout the cancel, so the statement cannot be destroyed meanwhile.
    const std::lock_guard lock(m_statementMutex);
    if (m_statement)
        m_statement->cancel();
}

Statement& Command::statement()
{
    // A connection lost unnoticed fails at the execution, with the driver's words.
    if (!m_connection || !m_connection->isUsable())
        throw objectClosedError();
    // Released on return, before run() prepares or executes; otherwise Cancel() would wait for the
    // very execution it should stop.
    const std::lock_guard lock(m_statementMutex);
    // What was prepared in an earlier session of the connection is gone with it.
    if (m_statement && m_statement->session() != m_connection->session())
        m_statement.reset();
    if (m_statement && m_statement->session() == 0)
        m_statement.reset();
    if (!m_statement) {
        m_preparedText.clear();
        m_statement = std::make_unique<Statement>(*m_connection);
    }
    return *m_statement;
}

Statement& Command::run()
{
    Statement& prepared = statement();
    if (m_preparedText.isNull() || m_preparedText != m_commandText) {
        // Cleared first, so that after a prepare that throws the next run prepares again.
        m_preparedText.clear();
        prepared.prepare(m_commandText);
        // Null means nothing is prepared, so a null command text is remembered as empty but not
        // null.
        m_preparedText = m_commandText.isNull() ? u""_s : m_commandText;
    }
    prepared.setQueryTimeout(m_commandTimeout);
    prepared.execute(m_parameters);
    return prepared;
}

} // namespace morvik
