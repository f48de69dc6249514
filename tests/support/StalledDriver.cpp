/*
 * Registers a test ODBC driver with the driver manager and works it through raw ODBC handles.
 * StalledDriverRegistration writes an odbcinst.ini and points ODBCSYSINI at its folder until it is
 * destroyed. OdbcSession allocates the environment and the connection, connect() logs in and adds
 * the statement, and execute() runs SQL on it. The calls of these three steps go through check(),
 * which throws a DatabaseError with the diagnostic when there is one.
 */
#include "StalledDriver.h"

#include "Errors.h"

#include <QFile>

#include <sql.h>
#include <sqlext.h>

#include <dlfcn.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace morvik::test {
namespace {

const QByteArray odbcFolderVariable = "ODBCSYSINI"_ba;

// Reads only the first diagnostic record, its message cut to 511 UTF-16 units by the buffer. With
// a null handle or no record to read, the error says just that the named call failed.
[[noreturn]] void throwDiagnostic(SQLSMALLINT type, void* handle, const QString& what)
{
    SQLWCHAR state[6] = {};
    SQLWCHAR message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (handle && SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, 1, state, &native, message,
                                               SQLSMALLINT(std::size(message)), &length)))
        throw DatabaseError(QString::fromUtf16(reinterpret_cast<const char16_t*>(message)), native,
                            QString::fromUtf16(reinterpret_cast<const char16_t*>(state)));
    throw DatabaseError(what + u" failed"_s);
}

// SQL_SUCCESS_WITH_INFO passes as success; SQL_NO_DATA does not and throws like an error.
void check(SQLRETURN result, SQLSMALLINT type, void* handle, const QString& what)
{
    if (!SQL_SUCCEEDED(result))
        throwDiagnostic(type, handle, what);
}

} // namespace

StalledDriverRegistration::StalledDriverRegistration()
    : m_saved(qgetenv(odbcFolderVariable))
    , m_wasSet(qEnvironmentVariableIsSet(odbcFolderVariable.constData()))
{
    if (!m_folder.isValid())
        throw std::runtime_error("cannot create a folder for odbcinst.ini");
    QFile ini(m_folder.filePath(u"odbcinst.ini"_s));
    const QByteArray content = "[SQL Server]\nDescription = never gets anywhere\nDriver = "_ba +
                               QByteArray(MORVIK_STALLED_DRIVER) + "\n"_ba;
    // QFile buffers what is written, so a full disk may show only at flush().
    if (!ini.open(QIODevice::WriteOnly) || ini.write(content) != content.size() || !ini.flush())
        throw std::runtime_error("cannot write odbcinst.ini");
    qputenv(odbcFolderVariable, QFile::encodeName(m_folder.path()));
}

StalledDriverRegistration::~StalledDriverRegistration()
{
    // An unset variable and an empty one both give an empty m_saved; m_wasSet tells them apart.
    if (m_wasSet)
        qputenv(odbcFolderVariable, m_saved);
    else
        qunsetenv(odbcFolderVariable.constData());
}

int StalledDriverRegistration::liveStatements()
{
    // Loaded by the driver manager, not by the tests: found, never loaded here.
    void* driver = dlopen(MORVIK_STALLED_DRIVER, RTLD_NOW | RTLD_NOLOAD);
    if (!driver)
        return -1;
    using Count = int (*)();
    const auto count = reinterpret_cast<Count>(dlsym(driver, "morvik_stalled_driver_statements"));
    const int live = count ? count() : -1;
    // RTLD_NOLOAD still raises the library's reference count, so the handle is closed again.
    dlclose(driver);
    return live;
}

OdbcSession::OdbcSession()
{
    check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_environment), SQL_HANDLE_ENV, nullptr,
          u"SQLAllocHandle"_s);
    // The ODBC version has to be set before a connection can be allocated on the environment.
    check(SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION,
                        reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
          SQL_HANDLE_ENV, m_environment, u"SQLSetEnvAttr"_s);
    check(SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection), SQL_HANDLE_ENV,
          m_environment, u"SQLAllocHandle"_s);
}

OdbcSession::~OdbcSession()
{
    // Children go before parents: SQLDisconnect would free the statement itself and leave this
    // handle stale, and a connection or environment cannot be freed while it is still in use.
    if (void* statement = m_statement.load())
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
    if (m_connected)
        SQLDisconnect(m_connection);
    if (m_connection)
        SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
    if (m_environment)
        SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
}

void OdbcSession::connect(const QString& connectionString, int loginTimeout)
{
    // The timeout governs the login, so it is set before SQLDriverConnectW starts one.
    check(SQLSetConnectAttrW(m_connection, SQL_ATTR_LOGIN_TIMEOUT,
                             reinterpret_cast<SQLPOINTER>(SQLULEN(loginTimeout)), 0),
          SQL_HANDLE_DBC, m_connection, u"SQLSetConnectAttr"_s);
    std::u16string text = connectionString.toStdU16String();
    check(SQLDriverConnectW(m_connection, nullptr, reinterpret_cast<SQLWCHAR*>(text.data()),
                            SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, m_connection, u"SQLDriverConnect"_s);
    // Set before the statement is allocated, so that the destructor disconnects even when that
    // allocation fails.
    m_connected = true;
    SQLHANDLE statement = nullptr;
    check(SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &statement), SQL_HANDLE_DBC, m_connection,
          u"SQLAllocHandle"_s);
    // Stored last: until then cancel() finds null and does nothing, so it cannot interrupt a
    // login.
    m_statement = statement;
}

void OdbcSession::execute(const QString& statement, int queryTimeout)
{
    // Needs a successful connect() first, as the handle is null before it.
    void* handle = m_statement.load();
    // A timeout of 0 means no limit in ODBC; the statement then waits until it ends or is
    // cancelled.
    check(SQLSetStmtAttrW(handle, SQL_ATTR_QUERY_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(SQLULEN(queryTimeout)), 0),
          SQL_HANDLE_STMT, handle, u"SQLSetStmtAttr"_s);
    std::u16string text = statement.toStdU16String();
    check(SQLExecDirectW(handle, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS),
          SQL_HANDLE_STMT, handle, u"SQLExecDirect"_s);
}

void OdbcSession::cancel() noexcept
{
    if (void* statement = m_statement.load())
        SQLCancel(statement);
}

QString stalledDriverConnectionString(const QString& server)
{
    // The server name goes in unquoted, so it must not contain a semicolon.
    return u"Driver={SQL Server};Server="_s + server + u";Database=Stock_Management;Uid=u;Pwd=p;"_s;
}

} // namespace morvik::test
