#pragma once

#include <QString>

#include <sql.h>
#include <sqlext.h>

#include <limits>

namespace morvik {

class DatabaseError;

// One ODBC handle of the given type, freed with it. Not copyable; movable.
class OdbcHandle {
public:
    OdbcHandle() = default;
    // Allocates a handle of `type` under `parent`. Throws DatabaseError with the parent's
    // diagnostic records when the driver manager refuses.
    OdbcHandle(SQLSMALLINT type, SQLHANDLE parent);
    ~OdbcHandle() { reset(); }
    OdbcHandle(OdbcHandle&& other) noexcept;
    OdbcHandle& operator=(OdbcHandle&& other) noexcept;
    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;

    SQLHANDLE get() const { return m_handle; }
    SQLSMALLINT type() const { return m_type; }
    explicit operator bool() const { return m_handle != SQL_NULL_HANDLE; }
    // Frees the handle; never fails.
    void reset();

private:
    SQLSMALLINT m_type = 0;
    SQLHANDLE m_handle = SQL_NULL_HANDLE;
};

// The process's ODBC environment (ODBC 3 behaviour, no connection pooling), made on first
// use and never freed, so that work still inside the driver at the end may go on using it. Throws
// DatabaseError when it cannot be made.
SQLHENV odbcEnvironment();

// The error that the diagnostic records of `handle` describe after a call returned `result`:
// the first record's SQLSTATE and native code, and the messages of every record, one per
// line. A handle without records gives a message that names `result`. Never throws.
DatabaseError diagnosticsError(SQLSMALLINT type, SQLHANDLE handle, SQLRETURN result);

// Throws diagnosticsError(type, handle, result) unless `result` is SQL_SUCCESS,
// SQL_SUCCESS_WITH_INFO or, when `noData` allows it, SQL_NO_DATA.
void check(SQLRETURN result, SQLSMALLINT type, SQLHANDLE handle, bool noData = false);

// Whether an SQLSTATE is of class 08, connection exception (08S01: communication link
// failure): the connection it came from is of no further use.
bool isConnectionException(const QString& sqlState);

// QString holds UTF-16, which is what SQLWCHAR holds on unixODBC.
static_assert(sizeof(SQLWCHAR) == sizeof(QChar));
inline SQLWCHAR* odbcText(const QString& text)
{
    // The driver manager's prototypes take non-const text it never writes to.
    return const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(text.utf16()));
}

// The longest texts this layer hands to the driver whole, in UTF-16 code units: a connection
// string's length travels as an SQLSMALLINT, a statement's as an SQLINTEGER, and a bound
// text's byte length is kept within an SQLINTEGER, which every driver can take.
inline constexpr qsizetype longestConnectionString = std::numeric_limits<SQLSMALLINT>::max();
inline constexpr qsizetype longestStatementText = std::numeric_limits<SQLINTEGER>::max();
inline constexpr qsizetype longestBoundText =
    std::numeric_limits<SQLINTEGER>::max() / static_cast<qsizetype>(sizeof(SQLWCHAR));

} // namespace morvik
