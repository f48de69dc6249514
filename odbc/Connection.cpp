#include "Connection.h"

#include "Errors.h"
#include "OdbcValues.h"
#include "Statement.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace morvik {

Connection::Connection() = default;

Connection::~Connection()
{
    close();
}

void Connection::setConnectionString(const QString& connectionString)
{
    m_connectionString = connectionString;
}

void Connection::setConnectionTimeout(int seconds)
{
    m_connectionTimeout = seconds;
}

ObjectState Connection::State() const
{
    if (!m_connected || m_lost)
        return ObjectState::Closed;
    // The driver answers from what it has noticed, without asking the server.
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN result =
        SQLGetConnectAttr(m_connection.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return SQL_SUCCEEDED(result) && dead == SQL_CD_TRUE ? ObjectState::Closed : ObjectState::Open;
}

void Connection::Open()
{
    if (State() == ObjectState::Open)
        throw DatabaseError(u"The connection is open already."_s);
    // A NUL would end the string early, losing the entries after it; its length travels as
    // 16 bits, so a longer string would reach the driver cut or wrapped.
    requirePassable(m_connectionString, longestConnectionString, u"The connection string"_s);
    close(); // what is left of a lost connection
    m_lost = false;

    // A fresh handle per login keeps the diagnostic records of this attempt only.
    OdbcHandle connection(SQL_HANDLE_DBC, odbcEnvironment());
    check(SQLSetConnectAttrW(
              connection.get(), SQL_ATTR_LOGIN_TIMEOUT,
              reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(m_connectionTimeout, 0))),
              SQL_IS_UINTEGER),
          SQL_HANDLE_DBC, connection.get());
    // The driver manager's trace (Trace=Yes in odbcinst.ini) would write the connection string,
    // password included, to a file others may read; unixODBC stops it for the whole process.
    check(SQLSetConnectAttrW(connection.get(), SQL_ATTR_TRACE,
                             reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_OPT_TRACE_OFF)),
                             SQL_IS_UINTEGER),
          SQL_HANDLE_DBC, connection.get());
    SQLSMALLINT completedLength = 0;
    const SQLRETURN result =
        SQLDriverConnectW(connection.get(), nullptr, odbcText(m_connectionString),
                          static_cast<SQLSMALLINT>(m_connectionString.size()), nullptr, 0,
                          &completedLength, SQL_DRIVER_NOPROMPT);
    check(result, SQL_HANDLE_DBC, connection.get());
    m_connection = std::move(connection);
    m_connected = true;
    ++m_session;
}

void Connection::attach(Statement* statement)
{
    const std::lock_guard lock(m_statementsMutex);
    m_statements.push_back(statement);
}

void Connection::detach(Statement* statement)
{
    const std::lock_guard lock(m_statementsMutex);
    std::erase(m_statements, statement);
}

void Connection::close()
{
    std::vector<Statement*> statements;
    {
        const std::lock_guard lock(m_statementsMutex);
        statements.swap(m_statements);
    }
    for (Statement* statement : statements)
        statement->release();
    if (m_connected)
        SQLDisconnect(m_connection.get());
    m_connected = false;
    m_connection.reset();
}

} // namespace morvik
