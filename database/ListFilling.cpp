// clsDatabase's list and grid filling: one column of a result into a combo box's list, a
// whole result into a grid under a header row of column names.

#include "clsDatabase.h"

#include "ComboList.h"
#include "Errors.h"
#include "FlexGrid.h"
#include "TextForm.h"

#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

constexpr qsizetype twipsPerCharacter = 100;

constexpr qsizetype widestWidth = std::numeric_limits<Integer>::max();

// (length + 1) × 100 twips; from 327 characters on that has no Integer form, and the width is
// capped at the widest one rather than failing the fill.
Integer columnWidth(qsizetype textLength)
{
    if (textLength + 1 > widestWidth / twipsPerCharacter)
        return static_cast<Integer>(widestWidth);
    return static_cast<Integer>((textLength + 1) * twipsPerCharacter);
}

// The header row comes on top of the result's rows.
std::int32_t rowsWithHeader(int recordCount)
{
    if (recordCount == std::numeric_limits<std::int32_t>::max())
        throw ValueError(u"Overflow"_s);
    return recordCount + 1;
}

} // namespace

void clsDatabase::fillcombo(ComboList& combo, const QString& query, Integer field)
{
    requireIdle();
    prepareCommand(query);
    // Null gives an empty item, so item i always stands for row i.
    const QStringList items = openRecordSetWithTexts(field);
    Recordset& recordset = rstRecordSet();
    if (recordset.Eof())
        return; // an empty result keeps the list as it is
    // As after a pass over every row.
    recordset.MoveLast();
    recordset.MoveNext();
    combo.Clear();
    combo.beginAdding();
    try {
        // A field the result does not have fails here, the list cleared.
        static_cast<void>(recordset.Column(field));
        combo.AddItems(items);
    } catch (...) {
        combo.endAdding(); // the items added before the failure stay in the list
        throw;
    }
    combo.endAdding();
}

void clsDatabase::fill_grid(FlexGrid& grid, const QString& query)
{
    requireIdle();
    prepareCommand(query);
    rstRecordSetOpen();
    Recordset& recordset = rstRecordSet();

    // Nothing is cleared: cells the grid keeps across the new shape keep their text.
    grid.setFixedRows(1);
    grid.setFixedCols(0);
    grid.setRows(rowsWithHeader(recordset.RecordCount()));
    grid.setCols(recordset.Fields().Count());

    const FieldCollection header = recordset.Fields();
    const Integer lastHeaderColumn = narrowToInteger(header.Count() - 1);
    std::vector<qsizetype> headerLengths;
    for (int i = 0; i <= lastHeaderColumn; ++i) {
        const auto column = static_cast<Integer>(i);
        grid.setTextMatrix(0, column, header.Item(column).Name());
        headerLengths.push_back(grid.TextMatrix(0, column).size());
        grid.setColWidth(column, columnWidth(headerLengths.back()));
    }

    // Widths only grow here, and only for a value longer than its column's header.
    std::int32_t row = 1;
    while (!recordset.Eof()) {
        const int current = recordset.CurrentRow();
        const Integer lastColumn = narrowToInteger(recordset.Fields().Count() - 1);
        for (int c = 0; c <= lastColumn; ++c) {
            const auto column = static_cast<Integer>(c);
            const ColumnValues& values = recordset.Column(column);
            if (values.isNull(current))
                continue;                                   // the cell keeps what it held
            const QString text = cellText(values, current); // a text column's own string, shared
            grid.setTextMatrix(row, column, text);
            if (text.size() > headerLengths[static_cast<std::size_t>(c)]) {
                const Integer width = columnWidth(text.size());
                if (width > grid.ColWidth(column))
                    grid.setColWidth(column, width);
            }
        }
        ++row; // at most Rows, which fitted in 32 bits
        recordset.MoveNext();
    }
}

} // namespace morvik
