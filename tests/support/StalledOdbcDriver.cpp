// An ODBC driver that never gets anywhere, for tests of calls that must not wait for ever.
// Registered in a private odbcinst.ini (StalledDriver.h), it stands in for "SQL Server":
//  - a connection to the server `stalledServerName` sleeps in SQLDriverConnect(W) for ten
//    minutes, whatever login timeout it was given;
//  - a connection to any other server opens at once, and every statement it executes waits,
//    whatever query timeout it was given, until SQLCancel ends it with SQLSTATE HY008;
//  - except a statement whose text begins with `endlessRowsText`: SQLCancel ends its wait as
//    a server would that had just finished, with success, and it then gives rows of one
//    integer column without end, a millisecond each, whatever SQLCancel says (as a driver
//    that holds the whole result does). morvik_stalled_driver_statements() counts the
//    statements not freed yet.
// Everything else succeeds and does nothing, so a driver manager and a data-access layer get
// as far as executing. The driver calls none of its exported functions itself: inside the
// process the driver manager's functions of the same names would answer.

#include "StalledDriverName.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The diagnostic a handle keeps for SQLGetDiagRec(W). There is room for one, so a later failure on
// the same handle replaces the earlier one.
struct Diagnostic {
    std::string state; // empty: none
    std::string message;
};

// What each handle given to the driver manager begins with, so that diagnostics can be stored and
// read without knowing the handle's kind. It has no virtual destructor: deleting through a Handle
// pointer would leave out the members of Statement, which is why release() casts to the concrete
// type first.
struct Handle {
    Diagnostic diagnostic;
};

struct Environment : Handle {};

struct Connection : Handle {};

// A statement is used by two threads at once: one waits in execute() while another ends that wait
// through cancel(). The mutex guards the three flags, and `changed` announces a new value of
// `cancelled`.
struct Statement : Handle {
    std::mutex mutex;
    std::condition_variable changed;
    // True only while execute() is waiting; cancel() does nothing unless it is set.
    bool executing = false;
    // The condition execute() waits for. It is cleared before and after each wait, so one cancel
    // never ends two executions.
    bool cancelled = false;
    bool endlessRows = false; // prepared with endlessRowsText
    // Rows fetched since the last execution, which is also the value of the current row's column:
    // 1 in the first row, 2 in the second.
    long long fetched = 0;
};

// Atomic because statements may be allocated and freed on other threads than the one that reads
// the count.
std::atomic<int> liveStatements = 0;

// What a driver manager asks for as the implicit descriptors: never used here.
int descriptors[4];

// Works for environments, connections and statements alike, since Handle is the first base of
// each. The handle must come from allocate() and must not be null; callers test for null first.
Handle* asHandle(SQLHANDLE handle)
{
    return static_cast<Handle*>(handle);
}

// Leaves the reason on the handle and returns SQL_ERROR, so a caller can write `return fail(...)`.
// The driver manager then fetches the text through SQLGetDiagRec(W).
SQLRETURN fail(SQLHANDLE handle, const char* state, const char* message)
{
    asHandle(handle)->diagnostic = {state, message};
    return SQL_ERROR;
}

// Keeps ASCII and turns each other UTF-16 unit into '?', so a character outside the basic plane
// becomes two of them. That is enough here, as the server names and the statement prefix looked
// for are ASCII.
std::string narrow(const SQLWCHAR* text, SQLINTEGER length)
{
    std::string result;
    if (!text)
        return result;
    // With SQL_NTS the text ends at its first zero; otherwise exactly `length` units are taken and
    // a terminator is not needed.
    for (SQLINTEGER i = 0; length == SQL_NTS ? text[i] != 0 : i < length; ++i)
        result.push_back(text[i] < 0x80 ? char(text[i]) : '?');
    return result;
}

// The same for the narrow entry points, but bytes are passed through unchanged, including those
// above 0x7F.
std::string narrow(const SQLCHAR* text, SQLINTEGER length)
{
    if (!text)
        return {};
    const auto* chars = reinterpret_cast<const char*>(text);
    return length == SQL_NTS ? std::string(chars) : std::string(chars, std::size_t(length));
}

// The value of the Server entry of a connection string, as it stands.
std::string serverOf(const std::string& connectionString)
{
    std::string lower(connectionString);
    // Only the key is matched without regard to case. The copy has the same length, so a position
    // found in it also holds in the original. The lambda takes unsigned char because std::tolower
    // is undefined for negative values.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const std::size_t at = lower.find("server=");
    // The key has to start the string or follow a ';', so that a longer key that merely ends in
    // "server=" is not taken for it.
    if (at == std::string::npos || (at > 0 && lower[at - 1] != ';'))
        return {};
    // For "Driver=x;Server=echoing.invalid;UID=a" the key is found at 9, the value begins at 16
    // and the next ';' is at 31, giving the 15 characters "echoing.invalid".
    const std::size_t begin = at + 7;
    const std::size_t end = connectionString.find(';', begin);
    // Without a closing ';' the value runs to the end of the string; npos is passed on as it is,
    // because subtracting `begin` from it would give a meaningless count.
    return connectionString.substr(begin, end == std::string::npos ? end : end - begin);
}

// Decides the outcome of a login from the server name alone; user, password and all other entries
// are ignored. An empty name, as when there is no Server entry, connects at once.
SQLRETURN connect(SQLHDBC connection, const std::string& connectionString)
{
    if (!connection)
        return SQL_INVALID_HANDLE;
    // The sleep cannot be interrupted, and the thread stays inside the driver for its whole
    // length. Afterwards the login succeeds like any other.
    if (serverOf(connectionString) == morvik::test::stalledServerName)
        std::this_thread::sleep_for(std::chrono::minutes(10));
    if (serverOf(connectionString) == morvik::test::echoingServerName) {
        // The text goes out through SQLGetDiagRec(W) unshortened except by the caller's buffer, so
        // a test can check that whatever reports the error hides the secrets in it.
        asHandle(connection)->diagnostic = {"28000", "Login refused for " + connectionString};
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

// Gives text back by the ODBC convention: `bufferChars` counts characters with the terminator,
// while `*length` receives the full length without it, even when the text was cut. The caller can
// thus see a truncation by comparing the two. A null buffer asks for the length only.
template <class Char>
void copyOut(const std::string& text, Char* buffer, SQLINTEGER bufferChars, SQLSMALLINT* length)
{
    if (length)
        *length = SQLSMALLINT(text.size());
    if (!buffer || bufferChars <= 0)
        return;
    // One place is kept for the terminator: "28000" into a buffer of 6 copies 5 characters and
    // puts the zero at index 5, while a buffer of 3 would get "28".
    const std::size_t n = std::min<std::size_t>(text.size(), std::size_t(bufferChars - 1));
    // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9 in a wide buffer; a signed
    // char would be extended to 0xFFE9.
    for (std::size_t i = 0; i < n; ++i)
        buffer[i] = Char(static_cast<unsigned char>(text[i]));
    buffer[n] = 0;
}

// Blocks the calling thread until cancel() is called for the same statement from another one.
// There is no time limit, so a test that executes without ever cancelling hangs here.
SQLRETURN execute(SQLHSTMT handle)
{
    if (!handle)
        return SQL_INVALID_HANDLE;
    auto& statement = *static_cast<Statement*>(handle);
    std::unique_lock lock(statement.mutex);
    statement.executing = true;
    // A cancel that came before this execution must not end it; only one that arrives during the
    // wait counts.
    statement.cancelled = false;
    // The wait releases the mutex, without which cancel() could never get in. The predicate sends
    // a spurious wakeup back to waiting.
    statement.changed.wait(lock, [&] { return statement.cancelled; });
    statement.executing = false;
    statement.cancelled = false;
    // Numbering starts again with each execution, so the first fetch gives 1.
    statement.fetched = 0;
    if (statement.endlessRows)
        return SQL_SUCCESS;
    return fail(handle, "HY008", "Operation canceled");
}

// Wakes a waiting execute() and returns at once, without waiting for it to finish. On an idle
// statement it succeeds and leaves no trace, so neither the next execution nor rows being fetched
// are affected.
SQLRETURN cancel(SQLHSTMT handle)
{
    if (!handle)
        return SQL_INVALID_HANDLE;
    auto& statement = *static_cast<Statement*>(handle);
    const std::lock_guard lock(statement.mutex);
    if (statement.executing) {
        statement.cancelled = true;
        statement.changed.notify_all();
    }
    return SQL_SUCCESS;
}

// Creates the object behind a handle; the caller owns it until it passes it to release() with the
// same type. The parent handle is not recorded, so freeing a connection does not free its
// statements.
SQLRETURN allocate(SQLSMALLINT type, SQLHANDLE* result)
{
    if (!result)
        return SQL_ERROR;
    switch (type) {
    case SQL_HANDLE_ENV:
        *result = new Environment;
        return SQL_SUCCESS;
    case SQL_HANDLE_DBC:
        *result = new Connection;
        return SQL_SUCCESS;
    case SQL_HANDLE_STMT:
        *result = new Statement;
        ++liveStatements;
        return SQL_SUCCESS;
    // Explicitly allocated descriptors end up here, as the driver offers none.
    default:
        return SQL_ERROR;
    }
}

// Deletes what allocate() made. The type must be the one the handle was allocated with, since it
// alone selects the destructor. No call may still be waiting on a statement being freed, because
// its mutex and condition variable go with it.
SQLRETURN release(SQLSMALLINT type, SQLHANDLE handle)
{
    if (!handle)
        return SQL_INVALID_HANDLE;
    switch (type) {
    case SQL_HANDLE_ENV:
        delete static_cast<Environment*>(handle);
        return SQL_SUCCESS;
    case SQL_HANDLE_DBC:
        delete static_cast<Connection*>(handle);
        return SQL_SUCCESS;
    case SQL_HANDLE_STMT:
        delete static_cast<Statement*>(handle);
        // Counted down after the delete, so a statement leaves the count only once it is gone.
        --liveStatements;
        return SQL_SUCCESS;
    default:
        return SQL_ERROR;
    }
}

// Reads the diagnostic without consuming it, so asking twice gives the same answer. `native` may
// be null, but `state` and `message` may not.
SQLRETURN diagnosticRecord(SQLHANDLE handle, SQLSMALLINT record, std::string* state,
                           SQLINTEGER* native, std::string* message)
{
    if (!handle)
        return SQL_INVALID_HANDLE;
    const Diagnostic& diagnostic = asHandle(handle)->diagnostic;
    // Records are numbered from 1 and there is at most one. A caller that loops until SQL_NO_DATA
    // therefore stops at record 2, or at 1 when nothing failed.
    if (record != 1 || diagnostic.state.empty())
        return SQL_NO_DATA;
    *state = diagnostic.state;
    if (native)
        *native = 0;
    *message = diagnostic.message;
    return SQL_SUCCESS;
}

template <class Char>
SQLRETURN diagnosticRecordAs(SQLHANDLE handle, SQLSMALLINT record, Char* state, SQLINTEGER* native,
                             Char* message, SQLSMALLINT messageChars, SQLSMALLINT* messageLength)
{
    std::string stateText, messageText;
    const SQLRETURN result = diagnosticRecord(handle, record, &stateText, native, &messageText);
    if (result != SQL_SUCCESS)
        return result;
    // An SQLSTATE has five characters, and the caller's buffer has to hold the terminator too:
    // hence 6.
    copyOut(stateText, state, 6, nullptr);
    copyOut(messageText, message, messageChars, messageLength);
    return SQL_SUCCESS;
}

// Information types answered with text ("Y"/"N" ones included); the rest are numbers.
std::string stringInfo(SQLUSMALLINT type, bool* isString)
{
    *isString = true;
    switch (type) {
    case SQL_DRIVER_ODBC_VER:
    case SQL_ODBC_VER:
        return "03.80";
    case SQL_DRIVER_NAME:
        return "libmorvik_stalled_driver.so";
    case SQL_DRIVER_VER:
    case SQL_DBMS_VER:
        return "01.00.0000";
    case SQL_DBMS_NAME:
        return "Stalled";
    case SQL_IDENTIFIER_QUOTE_CHAR:
        return "\"";
    case SQL_SEARCH_PATTERN_ESCAPE:
        return "\\";
    case SQL_CATALOG_NAME_SEPARATOR:
        return ".";
    case SQL_SERVER_NAME:
    case SQL_DATA_SOURCE_NAME:
    case SQL_DATABASE_NAME:
    case SQL_USER_NAME:
    case SQL_CATALOG_TERM:
    case SQL_SCHEMA_TERM:
    case SQL_TABLE_TERM:
    case SQL_PROCEDURE_TERM:
    case SQL_KEYWORDS:
    case SQL_SPECIAL_CHARACTERS:
    case SQL_COLLATION_SEQ:
        // These are text too, only empty: `*isString` stays true, so info() writes a terminator
        // and length 0 instead of a number.
        return {};
    case SQL_DATA_SOURCE_READ_ONLY:
    case SQL_MULT_RESULT_SETS:
    case SQL_NEED_LONG_DATA_LEN:
    case SQL_COLUMN_ALIAS:
    case SQL_ORDER_BY_COLUMNS_IN_SELECT:
    case SQL_DESCRIBE_PARAMETER:
    case SQL_EXPRESSIONS_IN_ORDERBY:
    case SQL_LIKE_ESCAPE_CLAUSE:
    case SQL_MAX_ROW_SIZE_INCLUDES_LONG:
    case SQL_MULTIPLE_ACTIVE_TXN:
    case SQL_OUTER_JOINS:
    case SQL_PROCEDURES:
    case SQL_ROW_UPDATES:
    case SQL_INTEGRITY:
    case SQL_ACCESSIBLE_TABLES:
    case SQL_ACCESSIBLE_PROCEDURES:
        return "N";
    default:
        *isString = false;
        return {};
    }
}

// Numeric information types of 16 bits; the others are of 32.
bool isSmallIntegerInfo(SQLUSMALLINT type)
{
    // The list matters for memory and not only for the value: info() writes two bytes for a type
    // named here and four for any other, and four would overrun a caller's 16-bit variable.
    switch (type) {
    case SQL_MAX_DRIVER_CONNECTIONS:
    case SQL_MAX_CONCURRENT_ACTIVITIES:
    case SQL_ODBC_API_CONFORMANCE:
    case SQL_ODBC_SAG_CLI_CONFORMANCE:
    case SQL_ODBC_SQL_CONFORMANCE:
    case SQL_CONCAT_NULL_BEHAVIOR:
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR:
    case SQL_IDENTIFIER_CASE:
    case SQL_MAX_COLUMN_NAME_LEN:
    case SQL_MAX_CURSOR_NAME_LEN:
    case SQL_MAX_SCHEMA_NAME_LEN:
    case SQL_MAX_PROCEDURE_NAME_LEN:
    case SQL_MAX_CATALOG_NAME_LEN:
    case SQL_MAX_TABLE_NAME_LEN:
    case SQL_TXN_CAPABLE:
    case SQL_CORRELATION_NAME:
    case SQL_NON_NULLABLE_COLUMNS:
    case SQL_NULL_COLLATION:
    case SQL_GROUP_BY:
    case SQL_QUOTED_IDENTIFIER_CASE:
    case SQL_MAX_COLUMNS_IN_GROUP_BY:
    case SQL_MAX_COLUMNS_IN_INDEX:
    case SQL_MAX_COLUMNS_IN_ORDER_BY:
    case SQL_MAX_COLUMNS_IN_SELECT:
    case SQL_MAX_COLUMNS_IN_TABLE:
    case SQL_MAX_TABLES_IN_SELECT:
    case SQL_MAX_USER_NAME_LEN:
    case SQL_FILE_USAGE:
    case SQL_ACTIVE_ENVIRONMENTS:
    case SQL_CATALOG_LOCATION:
    case SQL_MAX_IDENTIFIER_LEN:
        return true;
    default:
        return false;
    }
}

// Answers SQLGetInfo in both widths; `Char` decides only how text is written. Each number is 0,
// which for limits means "none or unknown" in ODBC.
template <class Char>
SQLRETURN info(SQLHDBC connection, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferBytes,
               SQLSMALLINT* length)
{
    if (!connection)
        return SQL_INVALID_HANDLE;
    bool isString = false;
    const std::string text = stringInfo(type, &isString);
    if (isString) {
        SQLSMALLINT chars = 0;
        // ODBC counts this buffer in bytes but copyOut() in characters, so the size is divided
        // here and the length multiplied below. With a two-byte SQLWCHAR, "03.80" reports 10
        // bytes.
        copyOut(text, static_cast<Char*>(value), bufferBytes / SQLINTEGER(sizeof(Char)), &chars);
        if (length)
            *length = SQLSMALLINT(chars * SQLSMALLINT(sizeof(Char)));
    } else if (isSmallIntegerInfo(type)) {
        if (value)
            *static_cast<SQLUSMALLINT*>(value) = 0;
        if (length)
            *length = sizeof(SQLUSMALLINT);
    } else {
        if (value)
            *static_cast<SQLUINTEGER*>(value) = 0;
        if (length)
            *length = sizeof(SQLUINTEGER);
    }
    return SQL_SUCCESS;
}

SQLRETURN connectAttribute(SQLHDBC connection, SQLPOINTER value)
{
    if (value)
        *static_cast<SQLUINTEGER*>(value) = 0;
    return connection ? SQL_SUCCESS : SQL_INVALID_HANDLE;
}

SQLRETURN statementAttribute(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value)
{
    if (!statement)
        return SQL_INVALID_HANDLE;
    if (!value)
        return SQL_SUCCESS;
    switch (attribute) {
    // The four attributes have consecutive values, so subtracting the first gives the indexes 0 to
    // 3 of `descriptors`. The driver manager gets a distinct address that is not null for each.
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
        *static_cast<SQLPOINTER*>(value) = &descriptors[attribute - SQL_ATTR_APP_ROW_DESC];
        return SQL_SUCCESS;
    default:
        *static_cast<SQLULEN*>(value) = 0;
        return SQL_SUCCESS;
    }
}

// The whole work of the calls that merely have to succeed: only a null handle is refused.
SQLRETURN accept(SQLHANDLE handle)
{
    return handle ? SQL_SUCCESS : SQL_INVALID_HANDLE;
}

SQLRETURN prepare(SQLHSTMT handle, const std::string& text)
{
    if (!handle)
        return SQL_INVALID_HANDLE;
    auto& statement = *static_cast<Statement*>(handle);
    const std::lock_guard lock(statement.mutex);
    // rfind with position 0 looks at the start alone, which makes this a prefix test. Case counts:
    // "SELECT endless, 1" matches and "select endless" does not. Preparing another text turns the
    // rows off again.
    statement.endlessRows = text.rfind(morvik::test::endlessRowsText, 0) == 0;
    return SQL_SUCCESS;
}

// Tells the endless statement from the others for the column count and for fetching. The handle
// must already have been tested for null.
bool givesRows(SQLHSTMT handle)
{
    auto& statement = *static_cast<Statement*>(handle);
    const std::lock_guard lock(statement.mutex);
    return statement.endlessRows;
}

} // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE, SQLHANDLE* result)
{
    return allocate(type, result);
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle)
{
    return release(type, handle);
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT statement, SQLUSMALLINT option)
{
    // SQL_DROP frees the handle just as SQLFreeHandle does and lowers the count of live
    // statements. Any other option leaves the statement as it is, including its prepared kind and
    // row number.
    if (option == SQL_DROP)
        return release(SQL_HANDLE_STMT, statement);
    return accept(statement);
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV environment, SQLINTEGER, SQLPOINTER, SQLINTEGER)
{
    return accept(environment);
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV environment, SQLINTEGER, SQLPOINTER value, SQLINTEGER,
                                SQLINTEGER*)
{
    if (value)
        *static_cast<SQLINTEGER*>(value) = SQL_OV_ODBC3;
    return accept(environment);
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC connection, SQLINTEGER, SQLPOINTER, SQLINTEGER)
{
    return accept(connection);
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC connection, SQLINTEGER, SQLPOINTER, SQLINTEGER)
{
    return accept(connection);
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC connection, SQLINTEGER, SQLPOINTER value, SQLINTEGER,
                                    SQLINTEGER*)
{
    return connectAttribute(connection, value);
}

SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC connection, SQLINTEGER, SQLPOINTER value, SQLINTEGER,
                                     SQLINTEGER*)
{
    return connectAttribute(connection, value);
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC connection, SQLHWND, SQLCHAR* in, SQLSMALLINT inLength,
                                   SQLCHAR* out, SQLSMALLINT outChars, SQLSMALLINT* outLength,
                                   SQLUSMALLINT)
{
    const std::string text = narrow(in, inLength);
    // The string is given back before the login is tried, so the output is filled even when
    // connect() then refuses. Lengths here are in characters, unlike those of SQLGetInfoW.
    copyOut(text, out, outChars, outLength);
    return connect(connection, text);
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC connection, SQLHWND, SQLWCHAR* in, SQLSMALLINT inLength,
                                    SQLWCHAR* out, SQLSMALLINT outChars, SQLSMALLINT* outLength,
                                    SQLUSMALLINT)
{
    const std::string text = narrow(in, inLength);
    copyOut(text, out, outChars, outLength);
    return connect(connection, text);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC connection)
{
    return accept(connection);
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC connection, SQLUSMALLINT type, SQLPOINTER value,
                             SQLSMALLINT bufferBytes, SQLSMALLINT* length)
{
    return info<SQLCHAR>(connection, type, value, bufferBytes, length);
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC connection, SQLUSMALLINT type, SQLPOINTER value,
                              SQLSMALLINT bufferBytes, SQLSMALLINT* length)
{
    return info<SQLWCHAR>(connection, type, value, bufferBytes, length);
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT)
{
    return accept(handle);
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT statement, SQLINTEGER, SQLPOINTER, SQLINTEGER)
{
    return accept(statement);
}

SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT statement, SQLINTEGER, SQLPOINTER, SQLINTEGER)
{
    return accept(statement);
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER, SQLINTEGER*)
{
    return statementAttribute(statement, attribute, value);
}

SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value,
                                  SQLINTEGER, SQLINTEGER*)
{
    return statementAttribute(statement, attribute, value);
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT statement, SQLCHAR* text, SQLINTEGER length)
{
    return prepare(statement, narrow(text, length));
}

SQLRETURN SQL_API SQLPrepareW(SQLHSTMT statement, SQLWCHAR* text, SQLINTEGER length)
{
    return prepare(statement, narrow(text, length));
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT statement, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT,
                                   SQLSMALLINT, SQLULEN, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)
{
    return accept(statement);
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT statement, SQLSMALLINT* count)
{
    if (count)
        *count = 0;
    return accept(statement);
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT statement)
{
    return execute(statement);
}

// The text is not read: the statement keeps the kind its last prepare gave it, and one never
// prepared has no rows.
SQLRETURN SQL_API SQLExecDirect(SQLHSTMT statement, SQLCHAR*, SQLINTEGER)
{
    return execute(statement);
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT statement, SQLWCHAR*, SQLINTEGER)
{
    return execute(statement);
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT statement)
{
    return cancel(statement);
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT statement, SQLSMALLINT* count)
{
    if (!statement)
        return SQL_INVALID_HANDLE;
    // One column tells the caller that there is a result set to fetch; zero marks a statement
    // without one.
    if (count)
        *count = givesRows(statement) ? 1 : 0;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT statement, SQLUSMALLINT, SQLWCHAR* name,
                                  SQLSMALLINT nameChars, SQLSMALLINT* nameLength, SQLSMALLINT* type,
                                  SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable)
{
    if (!statement)
        return SQL_INVALID_HANDLE;
    // Every column number gets the same description, an integer named "n"; its size of 10 is the
    // decimal digits of a 32-bit integer.
    copyOut("n", name, nameChars, nameLength);
    if (type)
        *type = SQL_INTEGER;
    if (size)
        *size = 10;
    if (digits)
        *digits = 0;
    if (nullable)
        *nullable = SQL_NO_NULLS;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT statement, SQLUSMALLINT, SQLUSMALLINT field,
                                   SQLPOINTER text, SQLSMALLINT textBytes, SQLSMALLINT* textLength,
                                   SQLLEN* number)
{
    if (!statement)
        return SQL_INVALID_HANDLE;
    // The type is the only field with a real answer; each other numeric field is 0 and each text
    // field is empty.
    if (number)
        *number = field == SQL_DESC_TYPE || field == SQL_DESC_CONCISE_TYPE ? SQL_INTEGER : 0;
    copyOut(std::string(), static_cast<SQLWCHAR*>(text), textBytes / SQLSMALLINT(sizeof(SQLWCHAR)),
            textLength);
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT handle, SQLUSMALLINT, SQLSMALLINT type, SQLPOINTER value,
                             SQLLEN, SQLLEN* indicator)
{
    if (!handle)
        return SQL_INVALID_HANDLE;
    auto& statement = *static_cast<Statement*>(handle);
    const long long n = statement.fetched;
    // The row number goes out as 64 bits when asked for so, and as a 32-bit integer for every
    // other C type. It is copied with memcpy, which does not need an aligned target.
    if (type == SQL_C_SBIGINT) {
        std::memcpy(value, &n, sizeof n);
        if (indicator)
            *indicator = sizeof n;
    } else {
        const auto small = SQLINTEGER(n);
        std::memcpy(value, &small, sizeof small);
        if (indicator)
            *indicator = sizeof small;
    }
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT statement, SQLLEN* count)
{
    if (count)
        *count = 0;
    return accept(statement);
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT handle)
{
    if (!handle)
        return SQL_INVALID_HANDLE;
    if (!givesRows(handle))
        return SQL_NO_DATA;
    // Slows an endless reader to at most about a thousand rows a second, so it does not spin.
    // Cancelling is not looked at here; the reader itself has to stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++static_cast<Statement*>(handle)->fetched;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT statement)
{
    // An execution has one result at most, so a loop over the results ends at its first step.
    return statement ? SQL_NO_DATA : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT statement)
{
    return accept(statement);
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state,
                                SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT messageChars,
                                SQLSMALLINT* messageLength)
{
    return diagnosticRecordAs(handle, record, state, native, message, messageChars, messageLength);
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state,
                                 SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT messageChars,
                                 SQLSMALLINT* messageLength)
{
    return diagnosticRecordAs(handle, record, state, native, message, messageChars, messageLength);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT, SQLSMALLINT,
                                  SQLPOINTER, SQLSMALLINT, SQLSMALLINT*)
{
    return handle ? SQL_NO_DATA : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT, SQLSMALLINT,
                                   SQLPOINTER, SQLSMALLINT, SQLSMALLINT*)
{
    return handle ? SQL_NO_DATA : SQL_INVALID_HANDLE;
}

int morvik_stalled_driver_statements()
{
    return liveStatements;
}

} // extern "C"
