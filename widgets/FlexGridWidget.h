#pragma once

#include "FlexGrid.h"

#include <QWidget>

class QTableView;

namespace morvik {

class FlexGridModel;

// A read-only grid for screens that clsDatabase::fill_grid can fill. While FixedRows is 1,
// grid row 0 is the horizontal header, which stays in place while the rows scroll; there
// are no fixed columns and no row header. Column widths are kept in twips and shown in
// pixels at the widget's logical DPI.
class FlexGridWidget final : public QWidget, public FlexGrid {
    Q_OBJECT

public:
    explicit FlexGridWidget(QWidget* parent = nullptr);
    ~FlexGridWidget() override;

    Integer FixedRows() const override;
    void setFixedRows(Integer rows) override;
    Integer FixedCols() const override;
    void setFixedCols(Integer cols) override;
    std::int32_t Rows() const override;
    void setRows(std::int32_t rows) override;
    std::int32_t Cols() const override;
    void setCols(std::int32_t cols) override;
    QString TextMatrix(std::int32_t row, Integer col) const override;
    void setTextMatrix(std::int32_t row, Integer col, const QString& text) override;
    Integer ColWidth(Integer col) const override;
    void setColWidth(Integer col, Integer twips) override;

    // For screens that need the view's selection or signals.
    QTableView& view() const { return *m_view; }
    const FlexGridModel& model() const { return *m_model; }

private:
    void showColumnWidths(int first, int last);
    void showHeaderRow();

    FlexGridModel* m_model; // owned as a child
    QTableView* m_view;     // owned as a child
};

} // namespace morvik
