/*
 * Presents a FlexGridModel in a QTableView and passes the grid's properties on to the model, which
 * checks them and throws on bad values. The view does not learn two things from the model: how
 * wide a column is in pixels and whether the header is visible. The setters that can affect these
 * therefore call the model first and then showColumnWidths or showHeaderRow. If the model throws,
 * the view is left as it was.
 */
#include "FlexGridWidget.h"

#include "FlexGridModel.h"
#include "Twips.h"

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

namespace morvik {

FlexGridWidget::FlexGridWidget(QWidget* parent)
    : QWidget(parent)
    , m_model(new FlexGridModel(this))
    , m_view(new QTableView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    // The model is set before modelReset is connected below. Slots run in connection order, so the
    // view resets its sections first and the kept widths are applied after that.
    m_view->setModel(m_model);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* header = m_view->horizontalHeader();
    // Widths come from ColWidth only, so what is shown is what ColWidth reads.
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setMinimumSectionSize(0); // the style's minimum would widen narrow columns
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // A reset gives every section the view's default size again.
    connect(m_model, &QAbstractItemModel::modelReset, this,
            [this] { showColumnWidths(0, m_model->gridCols() - 1); });
    showHeaderRow();
}

FlexGridWidget::~FlexGridWidget() = default;

Integer FlexGridWidget::FixedRows() const
{
    return m_model->fixedRows();
}

// The model's reset signal is handled inside this call, so the column widths are already back when
// the header is shown or hidden.
void FlexGridWidget::setFixedRows(Integer rows)
{
    m_model->setFixedRows(rows);
    showHeaderRow();
}

Integer FlexGridWidget::FixedCols() const
{
    return m_model->fixedCols();
}

void FlexGridWidget::setFixedCols(Integer cols)
{
    m_model->setFixedCols(cols);
}

std::int32_t FlexGridWidget::Rows() const
{
    return m_model->gridRows();
}

// The header row exists only while there is at least one row, so going to or from 0 rows can
// change its visibility.
void FlexGridWidget::setRows(std::int32_t rows)
{
    m_model->setGridRows(rows);
    showHeaderRow();
}

std::int32_t FlexGridWidget::Cols() const
{
    return m_model->gridCols();
}

void FlexGridWidget::setCols(std::int32_t cols)
{
    // Only added columns need a size: from 2 to 5 columns, sections 2 to 4 are set. From 5 to 2
    // the range is 5 to 1, and the loop does nothing.
    const std::int32_t before = m_model->gridCols();
    m_model->setGridCols(cols);
    showColumnWidths(before, cols - 1);
}

QString FlexGridWidget::TextMatrix(std::int32_t row, Integer col) const
{
    return m_model->text(row, col);
}

void FlexGridWidget::setTextMatrix(std::int32_t row, Integer col, const QString& text)
{
    m_model->setText(row, col, text);
}

Integer FlexGridWidget::ColWidth(Integer col) const
{
    return m_model->columnWidth(col);
}

void FlexGridWidget::setColWidth(Integer col, Integer twips)
{
    m_model->setColumnWidth(col, twips);
    showColumnWidths(col, col);
}

// Both ends are included, and an empty range such as 0 to -1 is allowed. At 96 DPI the default
// width of 1200 twips becomes 1200 × 96 / 1440 = 80 pixels.
void FlexGridWidget::showColumnWidths(int first, int last)
{
    QHeaderView* header = m_view->horizontalHeader();
    const int dpi = logicalDpiX();
    for (int col = first; col <= last; ++col)
        header->resizeSection(col, twipsToPixels(m_model->columnWidth(col), dpi));
}

void FlexGridWidget::showHeaderRow()
{
    m_view->horizontalHeader()->setVisible(m_model->hasHeaderRow());
}

} // namespace morvik
