/*
 * Runs queries straight through ODBC and libpq, with no data layer above them. The constructor
 * opens environment and connection; after that a query takes one of two paths. Block fetches use a
 * statement of their own and hand column buffers to a callback, which builds strings or adds up
 * lengths. Lookups share one prepared statement, so prepare() has to come before lookup(). The
 * libpq function stands apart and opens and closes a connection in each call.
 */
#include "RawOdbc.h"

#include "ConnectionString.h"
#include "TestServer.h"

#include <libpq-fe.h>
#include <sqlext.h>

#include <array>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace morvik::bench {
namespace {

constexpr SQLULEN rowsPerFetch = 1000;
// Counted without the terminating null: a cell takes 65 units in the buffer, and binding and
// reading must use that same stride, so row 2 begins at unit 130.
constexpr SQLLEN unitsPerCell = 64;

// ODBC declares its input strings non-const, hence the cast. The pointer leads into the QString's
// own null-terminated data and is good only while that string lives unchanged.
SQLWCHAR* wide(const QString& text)
{
    return const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(text.utf16()));
}

} // namespace

RawOdbc::RawOdbc()
    : RawOdbc(composeConnectionString(test::workingSettings()))
{
}

RawOdbc::RawOdbc(const QString& connectionString)
{
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_environment);
    // The version must be set before a connection handle is allocated, or the driver manager
    // refuses the allocation.
    SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                  0);
    SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection);
    if (!SQL_SUCCEEDED(SQLDriverConnectW(m_connection, nullptr, wide(connectionString),
                                         static_cast<SQLSMALLINT>(connectionString.size()), nullptr,
                                         0, nullptr, SQL_DRIVER_NOPROMPT)))
        fail(SQL_HANDLE_DBC, m_connection);
}

RawOdbc::~RawOdbc()
{
    // Children go before parents. The statement handle is still null when prepare() was not
    // called.
    if (m_prepared)
        SQLFreeHandle(SQL_HANDLE_STMT, m_prepared);
    SQLDisconnect(m_connection);
    SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
    SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
}

void RawOdbc::fail(SQLSMALLINT type, SQLHANDLE handle) const
{
    std::array<SQLCHAR, 6> state{};
    // Zeroed, so that the text is empty when there is no record to read.
    std::array<SQLCHAR, 1024> message{};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRecA(type, handle, 1, state.data(), &native, message.data(),
                   static_cast<SQLSMALLINT>(message.size()), &length);
    throw std::runtime_error(reinterpret_cast<const char*>(message.data()));
}

template <typename Take> void RawOdbc::fetchBlocks(const QString& query, Take take)
{
    SQLHSTMT statement = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &statement);
    SQLULEN fetched = 0;
    SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowsPerFetch),
                   0);
    // Each SQLFetch writes its row count through this address. The last block can be shorter:
    // 2,500 rows arrive as 1,000, 1,000 and 500.
    SQLSetStmtAttr(statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    if (!SQL_SUCCEEDED(SQLExecDirectW(statement, wide(query), SQL_NTS)))
        fail(SQL_HANDLE_STMT, statement);
    SQLSMALLINT columns = 0;
    SQLNumResultCols(statement, &columns);
    const auto count = static_cast<std::size_t>(columns);
    const SQLLEN cellBytes = (unitsPerCell + 1) * static_cast<SQLLEN>(sizeof(SQLWCHAR));
    std::vector<std::vector<SQLWCHAR>> buffers(count);
    std::vector<std::vector<SQLLEN>> indicators(count);
    // The driver keeps the addresses it is given, so a buffer must have its full size before it is
    // bound and must not be resized while rows are fetched. ODBC numbers columns from 1.
    for (std::size_t c = 0; c < count; ++c) {
        buffers[c].resize(static_cast<std::size_t>(unitsPerCell + 1) * rowsPerFetch);
        indicators[c].resize(rowsPerFetch);
        SQLBindCol(statement, static_cast<SQLUSMALLINT>(c + 1), SQL_C_WCHAR, buffers[c].data(),
                   cellBytes, indicators[c].data());
    }
    SQLRETURN result = SQL_SUCCESS;
    // The next fetch overwrites the same buffers, so `take` must copy what it wants to keep. An
    // error ends the loop as the last row does; the check after it tells the two apart.
    while (SQL_SUCCEEDED(result = SQLFetch(statement)))
        take(buffers, indicators, fetched);
    if (result != SQL_NO_DATA)
        fail(SQL_HANDLE_STMT, statement);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
}

std::vector<QString> RawOdbc::fetchTexts(const QString& query)
{
    std::vector<QString> texts;
    fetchBlocks(query,
                [&texts](const std::vector<std::vector<SQLWCHAR>>& buffers,
                         const std::vector<std::vector<SQLLEN>>& indicators, SQLULEN fetched) {
                    for (SQLULEN r = 0; r < fetched; ++r) {
                        for (std::size_t c = 0; c < buffers.size(); ++c) {
                            const SQLLEN length = indicators[c][r];
                            const SQLWCHAR* cell = buffers[c].data() + (unitsPerCell + 1) * r;
                            // The indicator counts bytes, two per UTF-16 unit: 6 means three
                            // units. A NULL becomes an empty string and keeps its place in the
                            // list.
                            texts.emplace_back(reinterpret_cast<const QChar*>(cell),
                                               length == SQL_NULL_DATA ? 0 : length / 2);
                        }
                    }
                });
    return texts;
}

std::size_t RawOdbc::fetchCharacters(const QString& query)
{
    std::size_t characters = 0;
    fetchBlocks(query, [&characters](const std::vector<std::vector<SQLWCHAR>>& buffers,
                                     const std::vector<std::vector<SQLLEN>>& indicators,
                                     SQLULEN fetched) {
        // Needs the indicators alone. The sum is in UTF-16 units, so a surrogate pair counts as
        // two, and a NULL adds nothing.
        for (std::size_t c = 0; c < buffers.size(); ++c) {
            for (SQLULEN r = 0; r < fetched; ++r) {
                const SQLLEN length = indicators[c][r];
                characters += length == SQL_NULL_DATA ? 0 : static_cast<std::size_t>(length / 2);
            }
        }
    });
    return characters;
}

void RawOdbc::prepare(const QString& text)
{
    SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_prepared);
    if (!SQL_SUCCEEDED(SQLPrepareW(m_prepared, wide(text), static_cast<SQLINTEGER>(text.size()))))
        fail(SQL_HANDLE_STMT, m_prepared);
}

int RawOdbc::lookup(const QString& first, const QString& second)
{
    // In bytes, while the column size below is in units: "test" gives 8 and 4. SQLBindParameter
    // stores addresses that SQLExecute reads later, so the strings and this array must live until
    // then, and each call binds anew.
    std::array<SQLLEN, 2> lengths{static_cast<SQLLEN>(first.size() * 2),
                                  static_cast<SQLLEN>(second.size() * 2)};
    SQLBindParameter(m_prepared, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                     static_cast<SQLULEN>(first.size()), 0, wide(first), lengths[0], &lengths[0]);
    SQLBindParameter(m_prepared, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                     static_cast<SQLULEN>(second.size()), 0, wide(second), lengths[1], &lengths[1]);
    if (!SQL_SUCCEEDED(SQLExecute(m_prepared)))
        fail(SQL_HANDLE_STMT, m_prepared);
    // Stays 0 when no row matches; with several rows the last one overwrites the others.
    SQLBIGINT id = 0;
    SQLLEN indicator = 0;
    while (SQL_SUCCEEDED(SQLFetch(m_prepared)))
        SQLGetData(m_prepared, 1, SQL_C_SBIGINT, &id, sizeof id, &indicator);
    // Closes the cursor but keeps the prepared statement; executing again with the cursor open
    // would fail.
    SQLFreeStmt(m_prepared, SQL_CLOSE);
    return static_cast<int>(id);
}

std::size_t libpqSingleRowFetch(const QString& query)
{
    const test::TestServer& server = test::testServer();
    const QByteArray port = QByteArray::number(server.port);
    const QByteArray host = server.host.toUtf8();
    const QByteArray user = server.user.toUtf8();
    const QByteArray password = server.password.toUtf8();
    const std::array<const char*, 6> keys{"host", "port", "user", "password", "dbname", nullptr};
    const std::array<const char*, 6> values{host.constData(),   port.constData(),
                                            user.constData(),   password.constData(),
                                            "Stock_Management", nullptr};
    PGconn* connection = PQconnectdbParams(keys.data(), values.data(), 0);
    if (PQstatus(connection) != CONNECTION_OK) {
        // Copied first, because the message belongs to the connection that PQfinish releases.
        const std::string message = PQerrorMessage(connection);
        PQfinish(connection);
        throw std::runtime_error(message);
    }
    std::size_t values_read = 0;
    std::size_t bytes = 0;
    // Single-row mode can be switched on only after sending and before the first PQgetResult.
    if (!PQsendQuery(connection, query.toUtf8().constData()) || !PQsetSingleRowMode(connection)) {
        const std::string message = PQerrorMessage(connection);
        PQfinish(connection);
        throw std::runtime_error(message);
    }
    // Each row comes as a result of its own, hence row 0 below; the closing result has no rows and
    // is not counted. Reading goes on until null, which ends the query.
    while (PGresult* result = PQgetResult(connection)) {
        if (PQresultStatus(result) == PGRES_SINGLE_TUPLE) {
            const int columns = PQnfields(result);
            for (int c = 0; c < columns; ++c)
                bytes += static_cast<std::size_t>(PQgetlength(result, 0, c));
            values_read += static_cast<std::size_t>(columns);
        }
        PQclear(result);
    }
    PQfinish(connection);
    // Three rows of four columns give 12, but 0 if all the values are empty or NULL, since those
    // have length 0.
    return bytes > 0 ? values_read : 0;
}

} // namespace morvik::bench
