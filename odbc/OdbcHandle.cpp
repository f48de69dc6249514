/*
 * Owns ODBC handles and turns failed ODBC calls into DatabaseError. check() lets successful
 * results through and otherwise throws what diagnosticsError() reads from the handle's diagnostic
 * records, so it must run before another call on that handle replaces them. odbcEnvironment()
 * supplies the process's single environment, made on first use.
 */
#include "OdbcHandle.h"

#include "Errors.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace morvik {

OdbcHandle::OdbcHandle(SQLSMALLINT type, SQLHANDLE parent)
    : m_type(type)
{
    const SQLRETURN result = SQLAllocHandle(type, parent, &m_handle);
    if (!SQL_SUCCEEDED(result)) {
        m_handle = SQL_NULL_HANDLE;
        // The new handle does not exist, so the reason lies with its parent: the environment for a
        // connection, the connection for a statement. An environment has no parent, and its
        // failure gets the message without a reason.
        const SQLSMALLINT parentType = type == SQL_HANDLE_ENV   ? SQL_HANDLE_ENV
                                       : type == SQL_HANDLE_DBC ? SQL_HANDLE_ENV
                                                                : SQL_HANDLE_DBC;
        throw diagnosticsError(parentType, parent, result);
    }
}

OdbcHandle::OdbcHandle(OdbcHandle&& other) noexcept
    : m_type(other.m_type)
    , m_handle(std::exchange(other.m_handle, nullptr))
{
}

OdbcHandle& OdbcHandle::operator=(OdbcHandle&& other) noexcept
{
    if (this != &other) {
        // The old handle is freed while m_type still names its own type.
        reset();
        m_type = other.m_type;
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

void OdbcHandle::reset()
{
    if (m_handle != SQL_NULL_HANDLE)
        SQLFreeHandle(m_type, std::exchange(m_handle, nullptr));
}

SQLHENV odbcEnvironment()
{
    // Never freed, not even by a static destructor: a job abandoned inside the driver may
    // still use it while the process ends.
    static const OdbcHandle& environment = *new OdbcHandle([] {
        // The ODBC version has to be set before a connection can be allocated from the
        // environment. If a step throws, the static stays unset and the next call tries again.
        OdbcHandle handle(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
        check(SQLSetEnvAttr(handle.get(), SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, handle.get());
        return handle;
    }());
    return environment.get();
}

DatabaseError diagnosticsError(SQLSMALLINT type, SQLHANDLE handle, SQLRETURN result)
{
    QString sqlState;
    std::optional<qint32> nativeCode;
    QStringList messages;
    for (SQLSMALLINT record = 1; handle != SQL_NULL_HANDLE; ++record) {
        std::array<SQLWCHAR, SQL_SQLSTATE_SIZE + 1> state{};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // This call passes no buffer and only learns the message's length; the second one fetches
        // the text.
        SQLRETURN got =
            SQLGetDiagRecW(type, handle, record, state.data(), &native, nullptr, 0, &length);
        if (!SQL_SUCCEEDED(got))
            break;
        QString message(qsizetype{length}, Qt::Uninitialized);
        if (length > 0) {
            // The terminating NUL needs room of its own.
            std::vector<SQLWCHAR> text(static_cast<std::size_t>(length) + 1);
            got = SQLGetDiagRecW(type, handle, record, state.data(), &native, text.data(),
                                 static_cast<SQLSMALLINT>(text.size()), &length);
            if (!SQL_SUCCEEDED(got))
                break;
            message = QString(reinterpret_cast<const QChar*>(text.data()),
                              std::min<qsizetype>(length, static_cast<qsizetype>(text.size())));
        }
        if (record == 1) {
            // ODBC ranks the records, so the first one's SQLSTATE and native code stand for the
            // whole error, while the messages of all are joined.
            sqlState = QString(reinterpret_cast<const QChar*>(state.data()), SQL_SQLSTATE_SIZE);
            nativeCode = native;
        }
        message = message.trimmed();
        if (!message.isEmpty())
            messages.append(message);
    }
    if (messages.isEmpty()) {
        const QString what = result == SQL_INVALID_HANDLE ? u"an invalid handle"_s
                                                          : u"result "_s + QString::number(result);
        messages.append(u"The ODBC driver reported "_s + what + u" without a reason."_s);
    }
    return DatabaseError(messages.join(u'\n'), nativeCode, sqlState);
}

void check(SQLRETURN result, SQLSMALLINT type, SQLHANDLE handle, bool noData)
{
    // SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO, so warnings do not throw.
    if (SQL_SUCCEEDED(result) || (noData && result == SQL_NO_DATA))
        return;
    throw diagnosticsError(type, handle, result);
}

bool isConnectionException(const QString& sqlState)
{
    return sqlState.startsWith(u"08");
}

} // namespace morvik
