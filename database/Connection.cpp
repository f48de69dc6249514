#include "Connection.h"

#include "DatabaseError.h"
#include "OdbcDiagnostics.h"

#include <QSqlError>

#include <atomic>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

QString uniqueConnectionName()
{
    static std::atomic<unsigned long long> counter{0};
    return u"morvik-connection-"_s + QString::number(++counter);
}

} // namespace

Connection::Connection()
    : m_name(uniqueConnectionName())
    , m_database(QSqlDatabase::addDatabase(u"QODBC"_s, m_name))
{
}

Connection::~Connection()
{
    m_database.close();
    // Every handle to the connection must be gone before its name is removed.
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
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
    // Qt SQL keeps calling a lost connection open; the driver knows better.
    const bool open = m_database.isOpen() && !m_lost && !driverReportsConnectionLost(m_database);
    return open ? ObjectState::Open : ObjectState::Closed;
}

void Connection::Open()
{
    if (State() == ObjectState::Open)
        throw DatabaseError(u"Operation is not allowed when the object is open."_s);
    // The driver would end the string at a NUL: the entries after it would be lost and a
    // password would count only as far as the NUL.
    if (m_connectionString.contains(QChar(u'\0')))
        throw DatabaseError(u"The connection settings hold a NUL character, which cannot be "
                            "passed to the database driver."_s);
    if (!m_database.isValid())
        throw DatabaseError::fromSqlError(m_database.lastError());
    if (m_database.isOpen())
        m_database.close(); // what is left of a lost connection
    m_lost = false;
    m_database.setDatabaseName(m_connectionString);
    m_database.setConnectOptions(u"SQL_ATTR_LOGIN_TIMEOUT="_s +
                                 QString::number(m_connectionTimeout));
    if (!m_database.open())
        throw DatabaseError::fromSqlError(m_database.lastError());
    ++m_session;
}

} // namespace morvik
