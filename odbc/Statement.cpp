#include "Statement.h"

#include "Connection.h"
#include "Errors.h"
#include "OdbcValues.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

using Kind = ColumnValues::Kind;

// A bound text column holds up to this many UTF-16 code units per row; a longer value is read
// again whole with SQLGetData.
constexpr SQLULEN widestBoundText = 512;
constexpr SQLULEN widestBoundBytes = 1024;
// Rows of a statement's first block, before a result shows it has more.
constexpr SQLULEN firstBlockRows = 32;
// A decimal's text has a sign, a point and a leading zero beside its digits.
constexpr SQLULEN decimalExtraUnits = 3;

// Kinds the driver gives as UTF-16 text.
bool isTextual(Kind kind)
{
    return kind == Kind::Text || kind == Kind::Decimal;
}

// The bytes of one row's bound buffer for a column of `kind` declared `size` long (0: not
// known). A text holds twice the declared characters, for characters beyond the BMP, and its
// terminator.
SQLLEN boundSizeOf(Kind kind, SQLULEN size)
{
    switch (kind) {
    case Kind::Text: {
        const SQLULEN units = size == 0 || size > widestBoundText / 2 ? widestBoundText : size * 2;
        return static_cast<SQLLEN>(units + 1) * unitSize;
    }
    case Kind::Decimal: {
        const SQLULEN units = size == 0 || size > widestBoundText - decimalExtraUnits
                                  ? widestBoundText
                                  : size + decimalExtraUnits;
        return static_cast<SQLLEN>(units + 1) * unitSize;
    }
    case Kind::Bytes:
        return static_cast<SQLLEN>(size == 0 || size > widestBoundBytes ? widestBoundBytes : size);
    default:
        return fixedSizeOf(kind);
    }
}

// True when every value of the column fits the buffer boundSizeOf gives it, by its declared
// size.
bool fitsItsBuffer(Kind kind, SQLULEN size)
{
    switch (kind) {
    case Kind::Text:
        return size > 0 && size <= widestBoundText / 2;
    case Kind::Decimal:
        return size > 0 && size <= widestBoundText - decimalExtraUnits;
    case Kind::Bytes:
        return size > 0 && size <= widestBoundBytes;
    default:
        return true;
    }
}

} // namespace

Statement::Statement(Connection& connection)
    : m_connection(&connection)
    , m_session(connection.session())
{
    if (connection.handle() == SQL_NULL_HANDLE)
        throw DatabaseError(u"The connection of the statement is not open."_s);
    m_statement = OdbcHandle(SQL_HANDLE_STMT, connection.handle());
    connection.attach(this);
}

Statement::~Statement()
{
    if (m_connection)
        m_connection->detach(this);
    release();
}

void Statement::release()
{
    const std::lock_guard lock(m_handleMutex);
    m_statement.reset();
    m_connection = nullptr;
    m_session = 0;
}

SQLHSTMT Statement::handle() const
{
    // Only the thread that runs the statement frees it, so the handle cannot go while in use.
    if (!m_statement)
        throw DatabaseError(u"The connection of the statement has ended."_s);
    return m_statement.get();
}

void Statement::fail(SQLRETURN result)
{
    DatabaseError error = diagnosticsError(SQL_HANDLE_STMT, m_statement.get(), result);
    // A connection exception fails every later statement too: from here on the connection
    // counts as lost, and its owner opens it again.
    if (m_connection && isConnectionException(error.sqlState()))
        m_connection->markLost();
    throw error;
}

void Statement::checked(SQLRETURN result, bool noData)
{
    if (!SQL_SUCCEEDED(result) && !(noData && result == SQL_NO_DATA))
        fail(result);
}

void Statement::prepare(const QString& text)
{
    const QString what = u"The SQL text"_s;
    requirePassable(text, longestStatementText, what);
    const SQLHSTMT statement = handle();
    closeCursor();
    m_describedValid = false;
    checked(SQLPrepareW(statement, odbcText(text), static_cast<SQLINTEGER>(text.size())));
}

void Statement::setQueryTimeout(int seconds)
{
    seconds = std::max(seconds, 0);
    if (seconds == m_queryTimeout)
        return;
    checked(SQLSetStmtAttrW(handle(), SQL_ATTR_QUERY_TIMEOUT,
                            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)),
                            SQL_IS_UINTEGER));
    m_queryTimeout = seconds;
}

void Statement::bindValues(const QVariantList& values)
{
    const QString what = u"A value for the query"_s;
    // Every value is made ready and checked before the statement is touched. The buffers stay
    // where they are when the vector moves, so the bindings keep pointing at them.
    std::vector<ParameterBuffer> buffers(static_cast<std::size_t>(values.size()));
    std::vector<ParameterBinding> bindings;
    bindings.reserve(buffers.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        ParameterBuffer& bound = buffers[static_cast<std::size_t>(i)];
        bound.value = values.at(i);
        bindings.push_back(bindingFor(bound));
        if (bindings.back().cType == SQL_C_WCHAR) // also a value that reads as text
            requirePassable(bound.text, longestBoundText, what);
    }
    const SQLHSTMT statement = handle();
    // Each value below is bound anew; bindings beyond them must go.
    if (buffers.size() < m_bound.size())
        checked(SQLFreeStmt(statement, SQL_RESET_PARAMS));
    m_bound = std::move(buffers);
    for (std::size_t i = 0; i < m_bound.size(); ++i) {
        const ParameterBinding& binding = bindings[i];
        checked(SQLBindParameter(statement, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                 binding.cType, binding.sqlType, binding.columnSize, binding.digits,
                                 binding.data, binding.bufferLength, &m_bound[i].indicator));
    }
}

void Statement::execute(const QVariantList& values)
{
    const SQLHSTMT statement = handle();
    if (m_cursorOpen)
        closeCursor();
    bindValues(values);
    m_cancelled = false; // before the driver starts: a cancel from now on stops its rows
    // SQL_NO_DATA: a searched change that touched no row.
    checked(SQLExecute(statement), true);
    m_cursorOpen = true;
}

SQLSMALLINT Statement::columnType(SQLUSMALLINT column)
{
    // The type is asked for apart from the name: psqlODBC answers a type or nullability asked
    // through SQLDescribeColW by looking the column's table up in the catalog first, a query
    // of its own that costs more than a short lookup. Its verbose type comes without that and
    // is the concise type itself, except for dates, times and intervals, which it shares
    // between several concise types.
    const SQLHSTMT statement = handle();
    SQLLEN type = 0;
    checked(SQLColAttributeW(statement, column, SQL_DESC_TYPE, nullptr, 0, nullptr, &type));
    if (type == SQL_DATETIME || type == SQL_INTERVAL)
        checked(
            SQLColAttributeW(statement, column, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &type));
    return static_cast<SQLSMALLINT>(type);
}

std::vector<ColumnDescription> Statement::describeColumns()
{
    const SQLHSTMT statement = handle();
    SQLSMALLINT count = 0;
    checked(SQLNumResultCols(statement, &count));
    // A prepared text's rows keep the columns of its first execution: a text run again and
    // again, such as a lookup, is described once, as ODBC lets a prepared statement be. One
    // that answers with another number of columns (a procedure with several results) is
    // described anew.
    if (m_describedValid && m_described.size() == static_cast<std::size_t>(count))
        return m_described;
    std::vector<ColumnDescription> columns(static_cast<std::size_t>(count));
    for (SQLSMALLINT c = 0; c < count; ++c) {
        ColumnDescription& column = columns[static_cast<std::size_t>(c)];
        const auto number = static_cast<SQLUSMALLINT>(c + 1);
        std::array<SQLWCHAR, 256> name{};
        SQLSMALLINT nameLength = 0;
        checked(SQLDescribeColW(statement, number, name.data(),
                                static_cast<SQLSMALLINT>(name.size()), &nameLength, nullptr,
                                &column.size, nullptr, nullptr));
        if (nameLength >= static_cast<SQLSMALLINT>(name.size())) {
            // A longer name than the buffer held: ask again with room for all of it.
            std::vector<SQLWCHAR> longName(static_cast<std::size_t>(nameLength) + 1);
            checked(SQLDescribeColW(statement, number, longName.data(),
                                    static_cast<SQLSMALLINT>(longName.size()), &nameLength, nullptr,
                                    nullptr, nullptr, nullptr));
            column.name = QString(reinterpret_cast<const QChar*>(longName.data()), nameLength);
        } else {
            column.name = QString(reinterpret_cast<const QChar*>(name.data()), nameLength);
        }
        column.sqlType = columnType(number);
        column.kind = kindOf(column.sqlType);
    }
    m_described = columns;
    m_describedValid = true;
    return columns;
}

void Statement::closeCursor()
{
    // The bound buffers stay bound for the next execution.
    const std::lock_guard lock(m_handleMutex);
    if (m_statement)
        SQLFreeStmt(m_statement.get(), SQL_CLOSE);
    m_cursorOpen = false;
}

void Statement::cancel()
{
    m_cancelled = true;
    const std::lock_guard lock(m_handleMutex);
    if (m_statement)
        SQLCancel(m_statement.get());
}

void Statement::stopWhenCancelled() const
{
    if (m_cancelled)
        throw DatabaseError(u"Operation canceled"_s, {}, u"HY008"_s);
}

SQLUINTEGER Statement::getDataExtensions()
{
    if (!m_getDataKnown) {
        const SQLHDBC connection = m_connection ? m_connection->handle() : SQL_NULL_HANDLE;
        SQLUINTEGER getData = 0;
        if (!SQL_SUCCEEDED(
                SQLGetInfoW(connection, SQL_GETDATA_EXTENSIONS, &getData, sizeof getData, nullptr)))
            getData = 0;
        m_getData = getData;
        m_getDataKnown = true;
    }
    return m_getData;
}

Statement::FetchPlan Statement::planFetch(const std::vector<ColumnDescription>& described)
{
    // A driver that lets SQLGetData read any bound column (psqlODBC) has every column bound
    // and a value cut at its buffer read again whole; in blocks, at its row of the block,
    // which SQLSetPos positions on (psqlODBC does that on forward-only cursors too, though it
    // does not say so). One that does not (FreeTDS reports SQL_GD_BLOCK alone) reads in
    // blocks while every column fits its buffer by its declared size; otherwise the columns
    // before the first that may not fit are bound, that one and those after it come by
    // SQLGetData in order, and each fetch reads one row.
    const SQLUINTEGER getData = getDataExtensions();
    const SQLUINTEGER anyBound = SQL_GD_BOUND | SQL_GD_ANY_COLUMN;
    if ((getData & anyBound) == anyBound)
        return {(getData & SQL_GD_BLOCK) ? rowsPerFetch : 1, described.size()};
    std::size_t fitting = 0;
    while (fitting < described.size() &&
           fitsItsBuffer(described[fitting].kind, described[fitting].size))
        ++fitting;
    return {fitting == described.size() ? rowsPerFetch : 1, fitting};
}

void Statement::fetchAll(const std::vector<ColumnDescription>& described,
                         std::vector<ColumnValues>& columns)
{
    for (const ColumnDescription& column : described)
        columns.emplace_back(column.kind);
    try {
        fetchInBlocks(described, columns, planFetch(described));
    } catch (...) {
        closeCursor();
        throw;
    }
    closeCursor();
}

void Statement::getValue(SQLUSMALLINT column, ColumnValues& values)
{
    const SQLHSTMT statement = handle();
    const Kind kind = values.kind();
    const SQLSMALLINT cType = cTypeOf(kind);
    if (!isTextual(kind) && kind != Kind::Bytes) {
        alignas(SQL_TIMESTAMP_STRUCT) char data[sizeof(SQL_TIMESTAMP_STRUCT) + sizeof(SQLBIGINT)];
        SQLLEN indicator = 0;
        checked(SQLGetData(statement, column, cType, data, fixedSizeOf(kind), &indicator));
        if (indicator == SQL_NULL_DATA)
            values.appendNull();
        else
            appendFixed(values, kind, data);
        return;
    }
    // Piece by piece: each call gives what follows the last one. Text comes NUL-terminated.
    const bool textual = isTextual(kind);
    const SQLLEN terminator = textual ? unitSize : 0;
    std::size_t room = std::max<std::size_t>(m_piecesCapacity, 4096);
    QByteArray bytes;
    QString text;
    for (;;) {
        if (m_piecesCapacity < room) {
            m_pieces = std::make_unique_for_overwrite<char[]>(room);
            m_piecesCapacity = room;
        }
        SQLLEN indicator = 0;
        const SQLRETURN result = SQLGetData(statement, column, cType, m_pieces.get(),
                                            static_cast<SQLLEN>(m_piecesCapacity), &indicator);
        if (result == SQL_NO_DATA)
            break;
        checked(result);
        if (indicator == SQL_NULL_DATA) {
            values.appendNull();
            return;
        }
        const SQLLEN space = static_cast<SQLLEN>(m_piecesCapacity) - terminator;
        const bool more = indicator == SQL_NO_TOTAL || indicator > space;
        const SQLLEN got = more ? space - space % (textual ? unitSize : 1) : indicator;
        if (textual)
            text.append(reinterpret_cast<const QChar*>(m_pieces.get()), got / unitSize);
        else
            bytes.append(m_pieces.get(), got);
        if (!more)
            break;
        // The rest in one more call when the driver says how much it is.
        if (indicator != SQL_NO_TOTAL)
            room = static_cast<std::size_t>(indicator - got + terminator);
    }
    if (kind == Kind::Text)
        values.appendText(std::move(text));
    else if (kind == Kind::Decimal)
        values.appendDecimal(exactDecimal(text));
    else
        values.appendBytes(std::move(bytes));
}

void Statement::setBlockRows(SQLULEN rows)
{
    const SQLHSTMT statement = handle();
    if (m_blockRows == 0) {
        checked(SQLSetStmtAttrW(statement, SQL_ATTR_ROW_BIND_TYPE,
                                reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_BIND_BY_COLUMN}),
                                SQL_IS_UINTEGER));
        checked(SQLSetStmtAttrW(statement, SQL_ATTR_ROWS_FETCHED_PTR, &m_rowsFetched, 0));
    }
    // A driver that takes fewer rows at a time says so (01S02) and reports what it took.
    SQLSetStmtAttrW(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows),
                    SQL_IS_UINTEGER);
    SQLULEN taken = 0;
    SQLGetStmtAttrW(statement, SQL_ATTR_ROW_ARRAY_SIZE, &taken, SQL_IS_UINTEGER, nullptr);
    if (taken < 1 || taken > rows)
        taken = 1;
    m_rowStatus = std::make_unique_for_overwrite<SQLUSMALLINT[]>(taken);
    checked(SQLSetStmtAttrW(statement, SQL_ATTR_ROW_STATUS_PTR, m_rowStatus.get(), 0));
    m_blockRows = taken;
    m_boundColumns = 0; // the buffers must hold as many rows: bound again
}

void Statement::bindBlock(const std::vector<ColumnDescription>& described, std::size_t count)
{
    // The buffers each column needs; bound again only when they differ from the last result's.
    bool sameLayout = count == m_boundColumns;
    m_blocks.resize(std::max(m_blocks.size(), count));
    for (std::size_t c = 0; c < count; ++c) {
        const Kind kind = described[c].kind;
        const SQLLEN elementSize = boundSizeOf(kind, described[c].size);
        ColumnBlock& column = m_blocks[c];
        sameLayout =
            sameLayout && column.elementSize == elementSize && column.cType == cTypeOf(kind);
        column.elementSize = elementSize;
        column.cType = cTypeOf(kind);
    }
    if (sameLayout)
        return;
    const SQLHSTMT statement = handle();
    SQLFreeStmt(statement, SQL_UNBIND);
    m_boundColumns = 0;
    for (std::size_t c = 0; c < count; ++c) {
        ColumnBlock& column = m_blocks[c];
        // Left uninitialised: only the rows a fetch gives are read.
        const auto bytes = static_cast<std::size_t>(column.elementSize) * m_blockRows;
        if (column.capacity < bytes) {
            column.data = std::make_unique_for_overwrite<char[]>(bytes);
            column.capacity = bytes;
        }
        if (column.indicatorCapacity < m_blockRows) {
            column.indicators = std::make_unique_for_overwrite<SQLLEN[]>(m_blockRows);
            column.indicatorCapacity = m_blockRows;
        }
        checked(SQLBindCol(statement, static_cast<SQLUSMALLINT>(c + 1), column.cType,
                           column.data.get(), column.elementSize, column.indicators.get()));
    }
    m_boundColumns = count;
}

void Statement::appendBlockValue(std::size_t c, SQLULEN r, ColumnValues& values)
{
    const ColumnBlock& column = m_blocks[c];
    const Kind kind = values.kind();
    const SQLLEN indicator = column.indicators[r];
    const char* data = column.data.get() + static_cast<std::size_t>(column.elementSize) * r;
    if (indicator == SQL_NULL_DATA) {
        values.appendNull();
        return;
    }
    if (!isTextual(kind) && kind != Kind::Bytes) {
        appendFixed(values, kind, data);
        return;
    }
    const SQLLEN room = isTextual(kind) ? column.elementSize - unitSize : column.elementSize;
    if (indicator == SQL_NO_TOTAL || indicator > room) {
        // Cut at the buffer: read the whole value at its row.
        if (m_blockRows > 1)
            checked(SQLSetPos(handle(), static_cast<SQLSETPOSIROW>(r + 1), SQL_POSITION,
                              SQL_LOCK_NO_CHANGE));
        getValue(static_cast<SQLUSMALLINT>(c + 1), values);
    } else if (kind == Kind::Text) {
        values.appendText(QString(reinterpret_cast<const QChar*>(data), indicator / unitSize));
    } else if (kind == Kind::Decimal) {
        values.appendDecimal(
            exactDecimal(QStringView(reinterpret_cast<const QChar*>(data), indicator / unitSize)));
    } else {
        values.appendBytes(QByteArray(data, indicator));
    }
}

bool Statement::reportsError()
{
    // Class 01 holds the warnings; any other class is an error.
    const SQLHSTMT statement = handle();
    for (SQLSMALLINT record = 1;; ++record) {
        std::array<SQLWCHAR, SQL_SQLSTATE_SIZE + 1> state{};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_STMT, statement, record, state.data(), &native,
                                          nullptr, 0, &length)))
            return false;
        if (state[0] != u'0' || state[1] != u'1')
            return true;
    }
}

void Statement::fetchInBlocks(const std::vector<ColumnDescription>& described,
                              std::vector<ColumnValues>& columns, const FetchPlan& plan)
{
    const SQLHSTMT statement = handle();
    // The block's attributes and buffers are kept from one execution to the next: a
    // statement run again and again, such as a lookup, then sets up and allocates nothing for
    // its rows. A first block of a few rows spares a one-row result the buffers of 1,000;
    // the block grows once a result fills it.
    if (m_blockRows == 0 || m_blockRows > plan.rows)
        setBlockRows(std::min(plan.rows, firstBlockRows));
    bindBlock(described, plan.boundColumns);
    const SQLULEN& rowsFetched = m_rowsFetched;

    for (;;) {
        stopWhenCancelled();
        const SQLRETURN result = SQLFetch(statement);
        if (result == SQL_NO_DATA)
            return;
        checked(result);
        for (SQLULEN r = 0; r < rowsFetched; ++r) {
            if (m_rowStatus[r] == SQL_ROW_ERROR)
                fail(SQL_ERROR);
        }
        // A statement that fails after some rows of a block: FreeTDS gives those rows with
        // the error as a diagnostic of the fetch and then SQL_NO_DATA. The rows are kept and
        // the error follows them (reading the block may clear the diagnostics: taken first).
        std::optional<DatabaseError> failedAfter;
        if (result == SQL_SUCCESS_WITH_INFO && reportsError())
            failedAfter = diagnosticsError(SQL_HANDLE_STMT, statement, SQL_ERROR);
        for (std::size_t c = 0; c < plan.boundColumns; ++c) {
            for (SQLULEN r = 0; r < rowsFetched; ++r)
                appendBlockValue(c, r, columns[c]);
        }
        // The columns that are not bound, of the one row fetched, in order.
        for (std::size_t c = plan.boundColumns; c < described.size(); ++c)
            getValue(static_cast<SQLUSMALLINT>(c + 1), columns[c]);
        if (failedAfter)
            throw *failedAfter;
        if (rowsFetched == m_blockRows && m_blockRows < plan.rows) {
            setBlockRows(plan.rows);
            bindBlock(described, plan.boundColumns);
        }
    }
}

} // namespace morvik
