/*
 * Runs a command, copies its whole result into memory by column, and walks it with a row index.
 * Open fills the names, columns and row count that the other methods read; the row and column
 * methods go through requireOpen first. Fields and their collection only point back at the
 * recordset, which must outlive them.
 */
#include "Recordset.h"

#include "AdoErrors.h"
#include "Command.h"
#include "Connection.h"
#include "Errors.h"
#include "Statement.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace morvik {

Field::Field(const Recordset& recordset, int ordinal)
    : m_recordset(&recordset)
    , m_ordinal(ordinal)
{
}

QString Field::Name() const
{
    return m_recordset->m_names.at(m_ordinal);
}

// Looked up at call time, so the same Field gives another row's value after MoveNext.
QVariant Field::Value() const
{
    return m_recordset->valueAt(m_ordinal);
}

FieldCollection::FieldCollection(const Recordset& recordset)
    : m_recordset(&recordset)
{
}

int FieldCollection::Count() const
{
    return m_recordset->columnCount();
}

Field FieldCollection::Item(int ordinal) const
{
    if (ordinal < 0 || ordinal >= Count())
        throw itemNotFoundError();
    return Field(*m_recordset, ordinal);
}

void Recordset::Open(Command& source)
{
    // The old result is dropped before the command runs, so a failure in it leaves the set closed
    // and empty.
    m_open = false;
    m_names.clear();
    m_columns.clear();
    m_rowCount = 0;
    m_position = 0;

    Statement& statement = source.ExecuteForRows();
    try {
        const std::vector<ColumnDescription> described = statement.describeColumns();
        if (described.empty()) {
            statement.closeCursor();
            return;
        }
        std::vector<ColumnValues> columns;
        columns.reserve(described.size());
        statement.fetchAll(described, columns);
        const qsizetype rows = columns.empty() ? 0 : columns.front().size();
        // Row positions and counts are int, so a larger result is refused before the cast below
        // could narrow it.
        if (rows > std::numeric_limits<int>::max())
            throw ValueError(u"Overflow"_s);
        m_names.reserve(static_cast<qsizetype>(described.size()));
        for (const ColumnDescription& column : described)
            m_names.append(column.name);
        m_columns = std::move(columns);
        m_rowCount = static_cast<int>(rows);
        // Set last, so that an exception in any step above leaves the set closed.
        m_open = true;
    } catch (...) {
        statement.closeCursor();
        throw;
    }
}

void Recordset::requireOpen() const
{
    if (!m_open)
        throw objectClosedError();
}

int Recordset::RecordCount() const
{
    requireOpen();
    return m_rowCount;
}

bool Recordset::Eof() const
{
    requireOpen();
    return m_position >= m_rowCount;
}

bool Recordset::Bof() const
{
    requireOpen();
    // The position never goes below 0, so only an empty set counts as being before its first row.
    return m_rowCount == 0;
}

void Recordset::MoveFirst()
{
    requireOpen();
    m_position = 0;
}

void Recordset::MoveNext()
{
    requireOpen();
    // With 3 rows, moving from position 2 gives 3, where Eof() is true; one more call throws.
    if (m_position >= m_rowCount)
        throw noCurrentRecordError();
    ++m_position;
}

void Recordset::MoveLast()
{
    requireOpen();
    // 5 rows give position 4; 0 rows give 0, which equals the row count and is therefore the end.
    m_position = std::max(m_rowCount - 1, 0);
}

FieldCollection Recordset::Fields() const
{
    requireOpen();
    return FieldCollection(*this);
}

const ColumnValues& Recordset::Column(int ordinal) const
{
    requireOpen();
    if (ordinal < 0 || ordinal >= columnCount())
        throw itemNotFoundError();
    return m_columns[static_cast<std::size_t>(ordinal)];
}

int Recordset::CurrentRow() const
{
    requireOpen();
    if (m_position >= m_rowCount)
        throw noCurrentRecordError();
    return m_position;
}

QVariant Recordset::valueAt(int ordinal) const
{
    // CurrentRow throws on a closed set or at the end, before the column is indexed.
    const int row = CurrentRow();
    return m_columns[static_cast<std::size_t>(ordinal)].value(row);
}

} // namespace morvik
