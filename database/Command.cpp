#include "Command.h"

#include "Connection.h"
#include "DatabaseError.h"
#include "OdbcDiagnostics.h"

#include <QSqlError>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

// ODBC drivers take text for NUL-terminated: they would run or compare only what comes
// before the NUL, a plainly different statement or value.
void refuseNul(const QString& text, const QVariantList& parameters)
{
    const QChar nul(u'\0');
    if (text.contains(nul))
        throw DatabaseError(
            u"The SQL text holds a NUL character, which cannot be passed to the database driver."_s);
    for (const QVariant& value : parameters) {
        if (value.metaType() == QMetaType::fromType<QString>() && value.toString().contains(nul))
            throw DatabaseError(u"A value for the query holds a NUL character, which cannot be "
                                "passed to the database driver."_s);
    }
}

} // namespace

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
    // A connection reopened by its owner is a new session, in which m_query was never made.
    if (m_connection && m_connectionOpenedFrom == m_activeConnection &&
        m_connection->State() == ObjectState::Open && m_connection->session() == m_session)
        return *m_connection;
    forgetConnection();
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
    m_session = m_connection->session();
    return *m_connection;
}

void Command::forgetConnection()
{
    m_query.reset();
    m_preparedText.clear();
    m_connection.reset();
    m_connectionOpenedFrom.clear();
}

void Command::fail(const QSqlQuery& query)
{
    const QString sqlState = sqlStateOf(query);
    const DatabaseError error = DatabaseError::fromSqlError(query.lastError(), sqlState);
    // A lost connection fails every later statement too; the next execution opens a fresh
    // one. An offered connection is marked for its owner, which then opens it again.
    if (isConnectionException(sqlState))
        m_connection->markLost();
    if (m_connection->State() != ObjectState::Open)
        forgetConnection(); // `query` goes with it
    throw error;
}

QSqlQuery& Command::run()
{
    refuseNul(m_commandText, m_parameters);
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
                fail(query);
            m_preparedText = m_commandText;
        }
        for (qsizetype i = 0; i < m_parameters.size(); ++i)
            query.bindValue(static_cast<int>(i), m_parameters.at(i));
        ok = query.exec();
    }
    if (!ok)
        fail(query);
    return query;
}

} // namespace morvik
