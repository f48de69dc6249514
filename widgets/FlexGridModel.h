#pragma once

#include "Integer16.h"

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <vector>

namespace morvik {

// The cells and column widths of a FlexGridWidget, shown through Qt's model/view. Grid row 0
// is the header row while FixedRows is 1: the view shows it as its horizontal header, and
// model row i is grid row i + 1. With FixedRows 0 every grid row is a model row.
//
// Cells are kept as one row-major vector of texts, with no item object per cell. Writing a
// cell signals nothing at once: the written area is gathered and announced by one
// dataChanged (and one headerDataChanged) when control is back in the event loop, so a fill
// of any size costs the views one repaint. Shape changes are announced at once, as rows or
// columns inserted or removed, or as a reset when the header row comes or goes.
//
// Invalid values and indexes throw ValueError and change nothing.
class FlexGridModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    // A column's width until one is set.
    static constexpr Integer defaultColumnWidth = 1200;

    explicit FlexGridModel(QObject* parent = nullptr);

    // 0 or 1.
    Integer fixedRows() const { return m_fixedRows; }
    void setFixedRows(Integer rows);
    // Always 0: the grid has no fixed columns.
    Integer fixedCols() const { return 0; }
    void setFixedCols(Integer cols);

    std::int32_t gridRows() const { return m_rows; }
    void setGridRows(std::int32_t rows);
    std::int32_t gridCols() const { return m_cols; }
    void setGridCols(std::int32_t cols);
    // Whether grid row 0 is the header row now.
    bool hasHeaderRow() const { return headerRows() == 1; }

    const QString& text(std::int32_t row, std::int32_t col) const;
    void setText(std::int32_t row, std::int32_t col, const QString& text);

    // In twips.
    Integer columnWidth(std::int32_t col) const;
    void setColumnWidth(std::int32_t col, Integer twips);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // The cells written since the last announcement, in grid coordinates.
    struct WrittenArea {
        std::int32_t firstRow = 0;
        std::int32_t lastRow = -1;
        std::int32_t firstCol = 0;
        std::int32_t lastCol = -1;
        bool isEmpty() const { return lastRow < firstRow; }
        void add(std::int32_t row, std::int32_t col);
    };

    std::int32_t headerRows() const { return m_rows > 0 ? m_fixedRows : 0; }
    std::size_t cellIndex(std::int32_t row, std::int32_t col) const;
    void checkCell(std::int32_t row, std::int32_t col) const;
    void checkColumn(std::int32_t col) const;
    void resizeCells(std::int32_t rows, std::int32_t cols);
    void announceWrittenCells();

    Integer m_fixedRows = 1;
    std::int32_t m_rows = 1;
    std::int32_t m_cols = 0;
    std::vector<QString> m_cells; // m_rows × m_cols, row after row
    std::vector<Integer> m_widths;
    WrittenArea m_written;
    bool m_announcementQueued = false;
};

} // namespace morvik
