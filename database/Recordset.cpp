#include "Recordset.h"

#include "Command.h"
#include "DatabaseError.h"
#include "OdbcDiagnostics.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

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
        throw DatabaseError(u"Item cannot be found in the collection corresponding to the "
                            "requested name or ordinal."_s);
    return Field(*m_recordset, ordinal);
}

void Recordset::Open(Command& source)
{
    m_open = false;
    m_names.clear();
    m_values.clear();
    m_rowCount = 0;
    m_position = 0;

    QSqlQuery& query = source.ExecuteForRows();
    if (!query.isSelect()) {
        query.finish();
        return;
    }

    const QSqlRecord record = query.record();
    const int columns = record.count();
    m_names.reserve(columns);
    for (int c = 0; c < columns; ++c)
        m_names.append(record.fieldName(c));

    qsizetype rows = 0;
    while (query.next()) {
        for (int c = 0; c < columns; ++c)
            m_values.push_back(query.value(c));
        ++rows;
    }
    const QSqlError error = query.lastError();
    if (error.isValid()) {
        const QString sqlState = sqlStateOf(query);
        query.finish();
        m_names.clear();
        m_values.clear();
        throw DatabaseError::fromSqlError(error, sqlState);
    }
    query.finish();
    if (rows > std::numeric_limits<int>::max())
        throw DatabaseError(u"Overflow"_s);
    m_rowCount = static_cast<int>(rows);
    m_open = true;
}

void Recordset::requireOpen() const
{
    if (!m_open)
        throw DatabaseError(u"Operation is not allowed when the object is closed."_s);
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
    if (m_position >= m_rowCount)
        throw DatabaseError(u"Either BOF or EOF is True, or the current record has been "
                            "deleted."_s);
    ++m_position;
}

FieldCollection Recordset::Fields() const
{
    requireOpen();
    return FieldCollection(*this);
}

const QVariant& Recordset::valueAt(int ordinal) const
{
    requireOpen();
    if (m_position >= m_rowCount)
        throw DatabaseError(u"Either BOF or EOF is True, or the current record has been "
                            "deleted."_s);
    const auto index =
        static_cast<std::size_t>(m_position) * static_cast<std::size_t>(columnCount()) +
        static_cast<std::size_t>(ordinal);
    return m_values[index];
}

} // namespace morvik
