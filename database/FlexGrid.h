#pragma once

#include "Integer16.h"

#include <QString>

#include <cstdint>

namespace morvik {

// A grid of text cells as clsDatabase::fill_grid fills it. Rows and columns count from 0;
// the first FixedRows rows are header rows at the top and the first FixedCols columns fixed
// columns at the left. Widths are in twips. Changing the shape keeps the text of every cell
// that stays inside it. A value or index the grid cannot take throws ValueError.
class FlexGrid {
public:
    virtual ~FlexGrid() = default;

    virtual Integer FixedRows() const = 0;
    virtual void setFixedRows(Integer rows) = 0;
    virtual Integer FixedCols() const = 0;
    virtual void setFixedCols(Integer cols) = 0;

    // Header rows included.
    virtual std::int32_t Rows() const = 0;
    virtual void setRows(std::int32_t rows) = 0;
    virtual std::int32_t Cols() const = 0;
    virtual void setCols(std::int32_t cols) = 0;

    virtual QString TextMatrix(std::int32_t row, Integer col) const = 0;
    virtual void setTextMatrix(std::int32_t row, Integer col, const QString& text) = 0;

    virtual Integer ColWidth(Integer col) const = 0;
    virtual void setColWidth(Integer col, Integer twips) = 0;

protected:
    FlexGrid() = default;
    FlexGrid(const FlexGrid&) = default;
    FlexGrid& operator=(const FlexGrid&) = default;
};

} // namespace morvik
