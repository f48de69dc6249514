/*
 * Keeps a grid's texts and column widths, and translates between grid rows, which the setters and
 * text() use, and model rows, which Qt's views ask for; the two differ by headerRows(). A change
 * of shape first checks its argument and takes its storage, then alters the members between Qt's
 * begin and end calls, so views are not told of a change that fails. Cell writes take another
 * path: setText stores the text and widens m_written, and a queued call to announceWrittenCells
 * later turns that area into signals. Since the shape can change in between, the area is clipped
 * to the grid only when it is announced.
 */
#include "FlexGridModel.h"

#include "Errors.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

[[noreturn]] void invalidValue()
{
    throw ValueError(u"Invalid property value"_s);
}

[[noreturn]] void outOfRange()
{
    throw ValueError(u"Subscript out of range"_s);
}

// Also gives the index of a row's first cell, when passed that row's number. Both factors are
// widened before multiplying, so 70000 × 40000 = 2,800,000,000 does not overflow 32-bit signed
// arithmetic. Neither may be negative: the cast would make it a huge count.
std::size_t cellCount(std::int32_t rows, std::int32_t cols)
{
    return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
}

// Storage for a shape is taken before anything changes, so a shape too large for memory
// fails as the one error type and leaves the grid as it was.
template <typename Allocate> auto allocating(Allocate allocate)
{
    // A vector throws length_error, not bad_alloc, when asked for more elements than max_size, so
    // both are turned into ValueError.
    try {
        return allocate();
    } catch (const std::bad_alloc&) {
        throw ValueError(u"Out of memory"_s);
    } catch (const std::length_error&) {
        throw ValueError(u"Out of memory"_s);
    }
}

} // namespace

// Keeps one bounding rectangle, not a list: writes to (2, 1) and (5, 0) give rows 2 to 5 and
// columns 0 to 1, including cells that were not written.
void FlexGridModel::WrittenArea::add(std::int32_t row, std::int32_t col)
{
    // The bounds of an empty area are placeholders. Taking the minimum with firstRow 0 would
    // stretch the area up to row 0, so the first cell replaces them.
    if (isEmpty()) {
        firstRow = lastRow = row;
        firstCol = lastCol = col;
        return;
    }
    firstRow = std::min(firstRow, row);
    lastRow = std::max(lastRow, row);
    firstCol = std::min(firstCol, col);
    lastCol = std::max(lastCol, col);
}

FlexGridModel::FlexGridModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void FlexGridModel::setFixedRows(Integer rows)
{
    if (rows != 0 && rows != 1)
        invalidValue();
    if (rows == m_fixedRows)
        return;
    // Row 0 moves between the header and the body: every model row changes its meaning.
    beginResetModel();
    m_fixedRows = rows;
    // The reset makes views read everything again, so pending writes need no signal. An
    // announcement already queued still runs, finds the area empty and returns.
    m_written = {};
    endResetModel();
}

void FlexGridModel::setFixedCols(Integer cols)
{
    if (cols != 0)
        invalidValue();
}

// Rows are added and removed at the end only. As the cells are stored row after row, those that
// stay keep their index and need no copying within the vector.
void FlexGridModel::setGridRows(std::int32_t rows)
{
    if (rows < 0)
        invalidValue();
    if (rows == m_rows)
        return;
    const std::size_t cells = cellCount(rows, m_cols);
    // Room for half as many again when growing past the storage, so that rows added one at a
    // time do not copy the grid each time.
    if (cells > m_cells.capacity())
        allocating([&] { m_cells.reserve(std::max(cells, m_cells.capacity() * 3 / 2)); });

    // Both counts are model rows, taken before m_rows changes. headerRows() still sees the old
    // shape, so the new header count is worked out from the argument. With FixedRows 1, going from
    // 1 to 4 grid rows gives 0 and 3: model rows 0 to 2 are inserted.
    const int bodyBefore = rowCount();
    const int bodyAfter = rows - (rows > 0 ? m_fixedRows : 0);
    const bool hadHeaderRow = hasHeaderRow();
    const auto apply = [&] {
        m_rows = rows;
        m_cells.resize(cells); // within the reserved storage: cannot fail
    };
    // Qt needs the change to happen between the begin and end calls. With FixedRows 1, going from
    // 0 to 1 row adds just the header: both counts are 0, so no rows are announced and the header
    // signal below reports it.
    if (bodyAfter > bodyBefore) {
        beginInsertRows({}, bodyBefore, bodyAfter - 1);
        apply();
        endInsertRows();
    } else if (bodyAfter < bodyBefore) {
        beginRemoveRows({}, bodyAfter, bodyBefore - 1);
        apply();
        endRemoveRows();
    } else {
        apply();
    }
    if (hadHeaderRow != hasHeaderRow() && m_cols > 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, m_cols - 1);
}

void FlexGridModel::setGridCols(std::int32_t cols)
{
    if (cols < 0)
        invalidValue();
    if (cols == m_cols)
        return;
    // A cell's index depends on the column count, so a new count moves the cells of every row
    // after the first. Both new vectors are complete before any signal is sent or member replaced.
    auto cells = allocating([&] { return std::vector<QString>(cellCount(m_rows, cols)); });
    auto widths = allocating([&] {
        std::vector<Integer> kept(m_widths.begin(),
                                  m_widths.begin() + std::min<std::ptrdiff_t>(cols, m_cols));
        kept.resize(static_cast<std::size_t>(cols), defaultColumnWidth);
        return kept;
    });

    const bool growing = cols > m_cols;
    if (growing)
        beginInsertColumns({}, m_cols, cols - 1);
    else
        beginRemoveColumns({}, cols, m_cols - 1);
    // Going from 3 to 5 columns, row 1 moves from index 3 to index 5 and its last two cells stay
    // empty. When shrinking, the texts beyond the new count are dropped.
    const std::int32_t keptCols = std::min(cols, m_cols);
    for (std::int32_t row = 0; row < m_rows; ++row) {
        const auto from = m_cells.begin() + static_cast<std::ptrdiff_t>(cellCount(row, m_cols));
        const auto to = cells.begin() + static_cast<std::ptrdiff_t>(cellCount(row, cols));
        std::move(from, from + keptCols, to);
    }
    m_cells = std::move(cells);
    m_widths = std::move(widths);
    m_cols = cols;
    if (growing)
        endInsertColumns();
    else
        endRemoveColumns();
}

// Does no checking: callers make sure of the range first, as a column that is too large would land
// in a later row.
std::size_t FlexGridModel::cellIndex(std::int32_t row, std::int32_t col) const
{
    return cellCount(row, m_cols) + static_cast<std::size_t>(col);
}

void FlexGridModel::checkCell(std::int32_t row, std::int32_t col) const
{
    if (row < 0 || row >= m_rows)
        outOfRange();
    checkColumn(col);
}

void FlexGridModel::checkColumn(std::int32_t col) const
{
    if (col < 0 || col >= m_cols)
        outOfRange();
}

// The reference points into m_cells, so a change of shape can leave it dangling; copy the text to
// keep it longer.
const QString& FlexGridModel::text(std::int32_t row, std::int32_t col) const
{
    checkCell(row, col);
    return m_cells[cellIndex(row, col)];
}

void FlexGridModel::setText(std::int32_t row, std::int32_t col, const QString& text)
{
    checkCell(row, col);
    m_cells[cellIndex(row, col)] = text;
    m_written.add(row, col);
    // The first write queues the call and later ones only widen the area. text() and data() return
    // the new text at once, before views are told.
    if (!m_announcementQueued) {
        m_announcementQueued = true;
        QMetaObject::invokeMethod(this, &FlexGridModel::announceWrittenCells, Qt::QueuedConnection);
    }
}

Integer FlexGridModel::columnWidth(std::int32_t col) const
{
    checkColumn(col);
    return m_widths[static_cast<std::size_t>(col)];
}

// Sends no signal, so whoever shows the widths must resize its section afterwards. A width of 0 is
// accepted.
void FlexGridModel::setColumnWidth(std::int32_t col, Integer twips)
{
    checkColumn(col);
    if (twips < 0)
        invalidValue();
    m_widths[static_cast<std::size_t>(col)] = twips;
}

void FlexGridModel::announceWrittenCells()
{
    // The flag and the area are reset before any signal goes out, so a slot that writes cells
    // starts a new area and queues another announcement.
    m_announcementQueued = false;
    WrittenArea area = std::exchange(m_written, {});
    // The shape may have shrunk since the cells were written.
    area.lastRow = std::min(area.lastRow, m_rows - 1);
    area.lastCol = std::min(area.lastCol, m_cols - 1);
    if (area.isEmpty() || area.lastCol < area.firstCol)
        return;

    const std::int32_t header = headerRows();
    if (header == 1 && area.firstRow == 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, area.firstCol, area.lastCol);
    // Grid rows become model rows here. With a header, written rows 0 to 3 give model rows 0 to 2;
    // row 0 alone gives 0 to -1, and dataChanged is skipped.
    const std::int32_t firstBodyRow = std::max(area.firstRow, header) - header;
    const std::int32_t lastBodyRow = area.lastRow - header;
    if (firstBodyRow <= lastBodyRow)
        Q_EMIT dataChanged(index(firstBodyRow, area.firstCol), index(lastBodyRow, area.lastCol),
                           {Qt::DisplayRole});
}

// A valid parent is a cell, and cells of a table have no children.
int FlexGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows - headerRows();
}

int FlexGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_cols;
}

QVariant FlexGridModel::data(const QModelIndex& index, int role) const
{
    // Unlike text(), a bad index yields an empty QVariant instead of an exception, since the
    // callers are Qt's views.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() ||
        index.column() >= m_cols)
        return {};
    return m_cells[cellIndex(index.row() + headerRows(), index.column())];
}

QVariant FlexGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || !hasHeaderRow() ||
        section < 0 || section >= m_cols)
        return {};
    return m_cells[cellIndex(0, section)];
}

Qt::ItemFlags FlexGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace morvik
