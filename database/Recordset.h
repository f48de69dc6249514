#pragma once

#include "ColumnValues.h"
#include "ObjectState.h"

#include <QStringList>
#include <QVariant>

#include <vector>

namespace morvik {

class Command;
class Recordset;

enum class CursorType { Unspecified = -1, ForwardOnly = 0, Keyset = 1, Dynamic = 2, Static = 3 };
enum class CursorLocation { Server = 2, Client = 3 };
enum class LockType { Unspecified = -1, ReadOnly = 1, Pessimistic = 2, Optimistic = 3 };

// One column of a result set, seen at the set's current row.
class Field {
public:
    Field(const Recordset& recordset, int ordinal);
    QString Name() const;
    // The column's value in the current row; a null QVariant for SQL NULL. Throws
    // DatabaseError when there is no current row.
    QVariant Value() const;

private:
    const Recordset* m_recordset;
    int m_ordinal;
};

// The columns of a result set.
class FieldCollection {
public:
    explicit FieldCollection(const Recordset& recordset);
    int Count() const;
    // Throws DatabaseError for an ordinal outside 0 .. Count() - 1.
    Field Item(int ordinal) const;

private:
    const Recordset* m_recordset;
};

// A static, client-side result set: opening it runs the command and holds every row in
// memory, so the row count is exact at once and the rows can be walked from the first. The
// values are held per column in the column's own form (ColumnValues). It has no thread
// affinity and holds nothing of the driver once open.
class Recordset {
public:
    morvik::CursorType CursorType() const { return m_cursorType; }
    void setCursorType(morvik::CursorType type) { m_cursorType = type; }
    morvik::CursorLocation CursorLocation() const { return m_cursorLocation; }
    void setCursorLocation(morvik::CursorLocation location) { m_cursorLocation = location; }
    morvik::LockType LockType() const { return m_lockType; }
    void setLockType(morvik::LockType type) { m_lockType = type; }

    // Runs `source` and reads all its rows. A statement that gives back no rows leaves the
    // set closed. Throws DatabaseError; the set then stays closed.
    void Open(Command& source);
    ObjectState State() const { return m_open ? ObjectState::Open : ObjectState::Closed; }

    // These throw DatabaseError on a closed set.
    int RecordCount() const;
    bool Eof() const; // EOF is a macro of the C library
    bool Bof() const;
    void MoveFirst();
    void MoveNext(); // throws DatabaseError when already at the end
    void MoveLast(); // to the last row; on an empty set, to the end
    FieldCollection Fields() const;

    // Every row's value of column `ordinal`, for readers that walk a whole column; throws
    // DatabaseError as Fields().Item(ordinal) does.
    const ColumnValues& Column(int ordinal) const;
    // The current row, counted from 0; throws DatabaseError when there is none.
    int CurrentRow() const;

private:
    friend class Field;
    friend class FieldCollection;

    void requireOpen() const;
    int columnCount() const { return static_cast<int>(m_names.size()); }
    QVariant valueAt(int ordinal) const;

    morvik::CursorType m_cursorType = morvik::CursorType::ForwardOnly;
    morvik::CursorLocation m_cursorLocation = morvik::CursorLocation::Server;
    morvik::LockType m_lockType = morvik::LockType::ReadOnly;

    bool m_open = false;
    QStringList m_names;
    std::vector<ColumnValues> m_columns;
    int m_rowCount = 0;
    int m_position = 0; // the current row; m_rowCount at the end
};

} // namespace morvik
