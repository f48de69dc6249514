#pragma once

#include "ColumnValues.h"
#include "OdbcHandle.h"
#include "OdbcValues.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace morvik {

class Connection;

// A result column as the driver describes it (SQLDescribeColW, SQLColAttributeW).
struct ColumnDescription {
    QString name;
    SQLSMALLINT sqlType = 0;
    SQLULEN size = 0; // 0 when the driver does not know it
    ColumnValues::Kind kind = ColumnValues::Kind::Text;
};

// One ODBC statement over an open connection: prepared once, executed with bound values any
// number of times, its rows fetched in blocks into bound buffers. It has no thread affinity;
// cancel() may be called from any thread while another runs it. The connection must outlive
// it or end it first: a connection that disconnects releases its statements, which then fail
// every call. Not copyable or movable; own it through std::unique_ptr.
class Statement {
public:
    // Rows fetched in one block.
    static constexpr SQLULEN rowsPerFetch = 1000;

    // Throws DatabaseError when `connection` is not open or the driver refuses a statement.
    explicit Statement(Connection& connection);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // The connection's session the statement was made in; 0 once the connection released it.
    quint64 session() const { return m_session; }

    // Prepares `text` for the executions that follow. Throws DatabaseError, also before the
    // driver sees it for a text that holds a NUL character or is longer than
    // longestStatementText.
    void prepare(const QString& text);

    // Seconds a statement may run before the driver stops it (0: no limit), from the next
    // execution on. Throws DatabaseError when the driver refuses.
    void setQueryTimeout(int seconds);

    // Runs the prepared text with `values` bound to its positional placeholders, in order,
    // first closing the rows of the last execution. Throws DatabaseError, also before the
    // driver sees them for a text value that holds a NUL character or is longer than
    // longestBoundText.
    void execute(const QVariantList& values);

    // The columns of the last execution's rows, none for a statement that gave no rows; for a
    // text executed before with as many columns, as described then. Throws DatabaseError.
    std::vector<ColumnDescription> describeColumns();
    // Appends every row of the last execution to `columns`, one entry per column of
    // `described` (describeColumns), and closes the rows. Throws DatabaseError; the rows are
    // closed then too, and `columns` keeps the rows read before the failure.
    void fetchAll(const std::vector<ColumnDescription>& described,
                  std::vector<ColumnValues>& columns);
    // Discards the rows of the last execution, if any. Never fails.
    void closeCursor();

    // Asks the driver to stop what the statement is running (SQLCancel); the running call
    // then fails with the driver's words. A fetch of the last execution's rows under way, which
    // drivers go on with whatever SQLCancel says, stops before its next block and fails with
    // SQLSTATE HY008. Safe from any thread; does nothing on a released statement. The next
    // execution is not affected. Never fails.
    void cancel();

private:
    friend class Connection;
    // Frees the handle; from the connection as it disconnects. Never fails.
    void release();
    SQLHSTMT handle() const;
    [[noreturn]] void fail(SQLRETURN result);
    void checked(SQLRETURN result, bool noData = false);
    // The concise SQL type of a result column. Throws DatabaseError.
    SQLSMALLINT columnType(SQLUSMALLINT column);
    // What the driver's SQLGetData allows (SQL_GETDATA_EXTENSIONS), asked once; 0 when it
    // does not say.
    SQLUINTEGER getDataExtensions();
    // How a result's rows are read: `rows` per fetch, the first `boundColumns` columns into
    // bound buffers, the others by SQLGetData after each fetch of a single row.
    struct FetchPlan {
        SQLULEN rows = 1;
        std::size_t boundColumns = 0;
    };
    FetchPlan planFetch(const std::vector<ColumnDescription>& described);
    // Sets the rows of a block (what the driver takes of `rows`); the columns need binding
    // again then.
    void setBlockRows(SQLULEN rows);
    // Binds the buffers of the first `count` columns of `described` unless the last result's
    // binding fits them.
    void bindBlock(const std::vector<ColumnDescription>& described, std::size_t count);
    void fetchInBlocks(const std::vector<ColumnDescription>& described,
                       std::vector<ColumnValues>& columns, const FetchPlan& plan);
    // Appends the values of the block's row `row` of the bound columns, reading a value cut at
    // its buffer again whole. Throws DatabaseError.
    void appendBlockValue(std::size_t column, SQLULEN row, ColumnValues& values);
    void getValue(SQLUSMALLINT column, ColumnValues& values);
    // Before each block of a fetch: throws DatabaseError HY008 once cancel() was called since
    // the last execution began.
    void stopWhenCancelled() const;
    // True when the statement's diagnostics hold an error, not only warnings. Never fails.
    bool reportsError();
    void bindValues(const QVariantList& values);

    Connection* m_connection;
    quint64 m_session;
    mutable std::mutex m_handleMutex; // the handle's lifetime against cancel()
    OdbcHandle m_statement;
    SQLUINTEGER m_getData = 0;
    bool m_getDataKnown = false; // m_getData asked

    // The bound buffers of one result column, m_blockRows rows of elementSize bytes.
    struct ColumnBlock {
        SQLLEN elementSize = 0;
        SQLSMALLINT cType = 0;
        std::size_t capacity = 0; // bytes
        SQLULEN indicatorCapacity = 0;
        std::unique_ptr<char[]> data;
        std::unique_ptr<SQLLEN[]> indicators;
    };
    std::vector<ColumnBlock> m_blocks;
    // Where SQLGetData puts the pieces of a value; only the bytes the driver writes are read.
    std::unique_ptr<char[]> m_pieces;
    std::size_t m_piecesCapacity = 0;
    std::unique_ptr<SQLUSMALLINT[]> m_rowStatus;
    SQLULEN m_blockRows = 0; // 0 until the block attributes are set
    SQLULEN m_rowsFetched = 0;
    std::size_t m_boundColumns = 0;
    int m_queryTimeout = 0;
    bool m_cursorOpen = false;             // since an execution, until closeCursor
    std::atomic<bool> m_cancelled = false; // cancel() since the last execution began

    std::vector<ParameterBuffer> m_bound; // what the bound parameters point at
    // The columns of the prepared text's last execution with rows, while m_describedValid.
    std::vector<ColumnDescription> m_described;
    bool m_describedValid = false;
};

} // namespace morvik
