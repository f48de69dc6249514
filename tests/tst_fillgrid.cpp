/*
 * Tests how clsDatabase::fill_grid copies a query result into a grid, and how FlexGridWidget
 * behaves under such writes. The tests of call order and width history use RecordingGrid, a plain
 * in-memory FlexGrid; the others use the real widget and read back its cells and, in part, the Qt
 * model and view behind it. Queries need the test server that initTestCase asks for, and init
 * writes new settings before each test. Row 0 of a filled grid holds the column names, so grid row
 * counts are one above the result.
 */
#include "Errors.h"
#include "FlexGrid.h"
#include "FlexGridModel.h"
#include "FlexGridWidget.h"
#include "RecordingMessageBoxes.h"
#include "SettingsFile.h"
#include "TemporaryUserFiles.h"
#include "TestServer.h"
#include "Twips.h"
#include "clsDatabase.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <functional>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;
using morvik::clsDatabase;
using morvik::DatabaseError;
using morvik::FlexGridWidget;
using morvik::Integer;

using GridCall = std::function<void(FlexGridWidget&)>;
// gridRefusesInvalidValues_data stores callables in a table column, and QFETCH gets them back
// through this meta type.
Q_DECLARE_METATYPE(GridCall)

namespace morvik::test {
namespace {

// A grid that records how it is shaped and every width it is given, column by column.
class RecordingGrid final : public FlexGrid {
public:
    Integer FixedRows() const override { return m_fixedRows; }
    void setFixedRows(Integer rows) override
    {
        m_fixedRows = rows;
        log.append(u"FixedRows=%1"_s.arg(rows));
    }
    Integer FixedCols() const override { return m_fixedCols; }
    void setFixedCols(Integer cols) override
    {
        m_fixedCols = cols;
        log.append(u"FixedCols=%1"_s.arg(cols));
    }
    std::int32_t Rows() const override { return m_rows; }
    void setRows(std::int32_t rows) override
    {
        m_rows = rows;
        log.append(u"Rows=%1"_s.arg(rows));
    }
    std::int32_t Cols() const override { return m_cols; }
    void setCols(std::int32_t cols) override
    {
        m_cols = cols;
        log.append(u"Cols=%1"_s.arg(cols));
    }
    QString TextMatrix(std::int32_t row, Integer col) const override
    {
        const auto cell = m_cells.find({row, col});
        return cell == m_cells.end() ? QString() : cell->second;
    }
    void setTextMatrix(std::int32_t row, Integer col, const QString& text) override
    {
        m_cells[{row, col}] = text;
    }
    Integer ColWidth(Integer col) const override
    {
        const auto history = widths.find(col);
        return history == widths.end() ? Integer{0} : Integer(history->second.constLast());
    }
    // Appends instead of replacing, so a test sees a repeated or needless write and not just the
    // final width.
    void setColWidth(Integer col, Integer twips) override { widths[col].append(twips); }

    QStringList log;
    std::map<int, QList<int>> widths; // every width set, in order

private:
    Integer m_fixedRows = 0;
    Integer m_fixedCols = 0;
    std::int32_t m_rows = 0;
    std::int32_t m_cols = 0;
    std::map<std::pair<std::int32_t, Integer>, QString> m_cells;
};

// Renders the grid as one string per row, header row included, with the cells joined by '|'. An
// empty cell still gets its separator: the cells 2, second and an empty one give "2|second|".
QStringList cellsOf(const FlexGrid& grid)
{
    QStringList cells;
    for (std::int32_t row = 0; row < grid.Rows(); ++row) {
        QStringList line;
        for (std::int32_t col = 0; col < grid.Cols(); ++col)
            line.append(grid.TextMatrix(row, static_cast<Integer>(col)));
        cells.append(line.join(u'|'));
    }
    return cells;
}

} // namespace
} // namespace morvik::test

using morvik::test::cellsOf;
using morvik::test::RecordingGrid;

class FillGridTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void shapesBeforeWritingTheHeader();
    void widthsFollowTheLongestText_data();
    void widthsFollowTheLongestText();
    void emptyResultGivesTheHeaderRow();
    void cellsHoldTheResult();
    void nullCellsKeepTheirText_data();
    void nullCellsKeepTheirText();
    void longResultFillsCompletely();
    void failuresLeaveWhatWasWritten_data();
    void failuresLeaveWhatWasWritten();

    void gridRefusesInvalidValues_data();
    void gridRefusesInvalidValues();
    void shapeChangesKeepCells();
    void cellWritesReachTheViewInOneNotification();

private:
    std::unique_ptr<morvik::test::TemporaryUserFiles> m_files;
    std::unique_ptr<morvik::test::RecordingMessageBoxes> m_boxes;
};

void FillGridTest::initTestCase()
{
    try {
        // An exception caught here fails initTestCase, and Qt Test then skips the test functions
        // instead of letting each one fail by itself.
        morvik::test::testServer();
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
}

void FillGridTest::init()
{
    m_files = std::make_unique<morvik::test::TemporaryUserFiles>();
    morvik::writeSettingsFile(morvik::test::workingSettings());
    m_boxes = std::make_unique<morvik::test::RecordingMessageBoxes>();
}

void FillGridTest::cleanup()
{
    // fill_grid reports failure by throwing, so no test here, not even one with a failing query,
    // may leave a message box behind.
    QVERIFY(m_boxes->shown.isEmpty());
    m_boxes.reset();
    m_files.reset();
}

void FillGridTest::shapesBeforeWritingTheHeader()
{
    RecordingGrid grid;
    clsDatabase db;
    db.fill_grid(grid, u"SELECT * FROM (VALUES (1, 'x'), (2, 'y'), (3, 'z')) AS t(k, v)"_s);
    // Three result rows plus the header give Rows=4. Comparing the exact list also fixes the order
    // of the calls and that each is made once.
    QCOMPARE(grid.log, (QStringList{u"FixedRows=1"_s, u"FixedCols=0"_s, u"Rows=4"_s, u"Cols=2"_s}));
    QVERIFY(db.rstRecordSet().Eof());
}

void FillGridTest::widthsFollowTheLongestText_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<int>>("widths"); // every width the column was given, in order

    // k only orders the rows. The sequence of widths depends on the order in which values arrive,
    // so without ORDER BY the expected lists would not be stable.
    const auto values = [](const QString& rows, const QString& name) {
        return u"SELECT v AS "_s + name + u" FROM (VALUES "_s + rows + u") AS t(k, v) ORDER BY k"_s;
    };
    // A width is 100 twips for each character plus 100, and is written when it exceeds the present
    // one. The header ab gives 300, a needs 200 and changes nothing, abcde gives 600, and abc with
    // 400 is again too narrow to count.
    QTest::newRow("1, 5 and 3 characters under 2")
        << values(u"(1, 'a'), (2, 'abcde'), (3, 'abc')"_s, u"ab"_s) << QList<int>{300, 600};
    QTest::newRow("as long as the header") << values(u"(1, 'xy')"_s, u"ab"_s) << QList<int>{300};
    QTest::newRow("only longer values widen")
        << values(u"(1, 'abcd'), (2, 'abc'), (3, 'abcd'), (4, 'abcdef')"_s, u"ab"_s)
        << QList<int>{300, 500, 700};
    QTest::newRow("Null is not measured")
        << values(u"(1, NULL), (2, 'abc')"_s, u"ab"_s) << QList<int>{300, 400};
    QTest::newRow("number 123 under ID") << u"SELECT 123 AS \"ID\""_s << QList<int>{300, 400};
    // The text is 12/31/19 with 8 characters, so 900; the ten characters of 2019-12-31 would give
    // 1100.
    QTest::newRow("date counts its text form")
        << u"SELECT DATE '2019-12-31' AS d"_s << QList<int>{200, 900};
    // (326 + 1) * 100 is 32700. One character more gives 32800, above 32767, the largest signed
    // 16-bit value, and the width is set to that limit.
    QTest::newRow("326 characters, the widest exact width")
        << u"SELECT repeat('x', 326) AS v"_s << QList<int>{200, 32700};
    QTest::newRow("327 characters are capped")
        << u"SELECT repeat('x', 327) AS v"_s << QList<int>{200, 32767};
    QTest::newRow("400 characters are capped")
        << u"SELECT repeat('x', 400) AS v"_s << QList<int>{200, 32767};
    // The first value already reached the cap, so the longer second one brings no further write.
    QTest::newRow("longer after the cap")
        << values(u"(1, repeat('x', 400)), (2, repeat('x', 500))"_s, u"v"_s)
        << QList<int>{200, 32767};
}

void FillGridTest::widthsFollowTheLongestText()
{
    QFETCH(QString, query);
    QFETCH(QList<int>, widths);
    RecordingGrid grid;
    clsDatabase db;
    db.fill_grid(grid, query);
    QCOMPARE(grid.widths.at(0), widths);
}

void FillGridTest::emptyResultGivesTheHeaderRow()
{
    FlexGridWidget grid;
    clsDatabase db;
    db.fill_grid(grid, u"SELECT 1 AS id, 'x' AS item_name WHERE false"_s);
    QCOMPARE(grid.FixedRows(), 1);
    QCOMPARE(grid.FixedCols(), 0);
    // Just the row of names is left: id needs (2 + 1) * 100 = 300 and item_name (9 + 1) * 100 =
    // 1000, while the model, which leaves the header row out, is empty.
    QCOMPARE(grid.Rows(), 1);
    QCOMPARE(cellsOf(grid), QStringList{u"id|item_name"_s});
    QCOMPARE(grid.ColWidth(0), 300);
    QCOMPARE(grid.ColWidth(1), 1000);
    QCOMPARE(grid.model().rowCount(), 0);
    // The test does not show the widget, so isVisible would be false anyway; isHidden tells
    // whether the header was hidden explicitly.
    QVERIFY(!grid.view().horizontalHeader()->isHidden());
}

void FillGridTest::cellsHoldTheResult()
{
    FlexGridWidget grid;
    clsDatabase db;
    db.fill_grid(grid, u"SELECT k AS id, v AS name, d AS day FROM (VALUES "
                       "(1, 'first', DATE '2006-01-02'), (2, 'second', NULL), "
                       "(3, 'third', DATE '2019-12-31')) AS t(k, v, d) ORDER BY k"_s);
    // Dates arrive as month/day/two-digit year without leading zeros. The Null day of the second
    // row leaves its cell empty, hence the closing separator.
    QCOMPARE(cellsOf(grid), (QStringList{u"id|name|day"_s, u"1|first|1/2/06"_s, u"2|second|"_s,
                                         u"3|third|12/31/19"_s}));

    // Row 0 is the header of the view; the body starts with the first result row.
    const morvik::FlexGridModel& model = grid.model();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), u"name"_s);
    QCOMPARE(model.index(0, 1).data().toString(), u"first"_s);
    QCOMPARE(model.index(2, 2).data().toString(), u"12/31/19"_s);
    QVERIFY(grid.view().verticalHeader()->isHidden());

    // Widths are shown in pixels at the widget's logical DPI.
    QCOMPARE(grid.ColWidth(1), 700);
    QHeaderView* header = grid.view().horizontalHeader();
    for (int col = 0; col < 3; ++col) {
        QCOMPARE(
            header->sectionSize(col),
            morvik::twipsToPixels(grid.ColWidth(static_cast<Integer>(col)), grid.logicalDpiX()));
    }
}

void FillGridTest::nullCellsKeepTheirText_data()
{
    QTest::addColumn<QString>("earlierQuery"); // empty: a fresh grid
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("fresh grid") << QString() << QStringList{u"k|v"_s, u"1|"_s, u"2|b2"_s};
    // The earlier fill leaves a 4 by 3 grid, which the second query shrinks to 3 by 2. The Null in
    // row 1 is not written, so a1 shows through, while b2 replaces a2.
    QTest::newRow("filled before")
        << u"SELECT * FROM (VALUES (10, 'a1', 'extra'), (20, 'a2', 'more'), (30, 'a3', 'x')) "
           "AS t(a, b, c)"_s
        << QStringList{u"k|v"_s, u"1|a1"_s, u"2|b2"_s};
}

void FillGridTest::nullCellsKeepTheirText()
{
    QFETCH(QString, earlierQuery);
    QFETCH(QStringList, expected);
    FlexGridWidget grid;
    clsDatabase db;
    if (!earlierQuery.isEmpty())
        db.fill_grid(grid, earlierQuery);
    db.fill_grid(grid, u"SELECT * FROM (VALUES (1, NULL), (2, 'b2')) AS t(k, v) ORDER BY k"_s);
    QCOMPARE(cellsOf(grid), expected);
}

void FillGridTest::longResultFillsCompletely()
{
    FlexGridWidget grid;
    clsDatabase db;
    db.fill_grid(grid, u"SELECT i AS n, 'row ' || i AS label FROM generate_series(1, 40000) AS i "
                       "ORDER BY i"_s);
    QCOMPARE(grid.Rows(), 40001);
    QCOMPARE(grid.model().rowCount(), 40000);
    // 32767 and 32768 lie on both sides of the signed 16-bit limit, which a 16-bit row counter
    // could not pass.
    for (const std::int32_t row : {1, 32767, 32768, 40000}) {
        QCOMPARE(grid.TextMatrix(row, 0), QString::number(row));
        QCOMPARE(grid.TextMatrix(row, 1), u"row "_s + QString::number(row));
    }
    // 40000 has 5 characters and "row 40000" has 9, giving 600 and 1000.
    QCOMPARE(grid.ColWidth(0), 600);
    QCOMPARE(grid.ColWidth(1), 1000);
}

void FillGridTest::failuresLeaveWhatWasWritten_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("fixedRowsAfter");

    // The 0 shows that the query failed before fill_grid set the header row; the 1 of the next
    // entry shows that it failed after that step.
    QTest::newRow("rejected by the server") << u"SELEC 1"_s << u"syntax error"_s << 0;
    // The header rows are set first; a statement without rows then has no row count.
    QTest::newRow("statement without rows")
        << u"SET application_name = 'morvik'"_s << u"closed"_s << 1;
}

void FillGridTest::failuresLeaveWhatWasWritten()
{
    QFETCH(QString, query);
    QFETCH(QString, message);
    QFETCH(int, fixedRowsAfter);
    FlexGridWidget grid;
    grid.setRows(2);
    grid.setCols(2);
    grid.setTextMatrix(0, 0, u"old"_s);
    grid.setTextMatrix(0, 1, u"x"_s);
    grid.setTextMatrix(1, 0, u"kept"_s);
    grid.setTextMatrix(1, 1, u"y"_s);
    // Starting from 0 header rows makes the call visible: a 1 afterwards can come from fill_grid
    // alone.
    grid.setFixedRows(0);

    clsDatabase db;
    try {
        db.fill_grid(grid, query);
        QFAIL("fill_grid succeeded");
    } catch (const morvik::Failure& error) {
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
    }
    QCOMPARE(grid.FixedRows(), fixedRowsAfter);
    QCOMPARE(cellsOf(grid), (QStringList{u"old|x"_s, u"kept|y"_s}));
}

void FillGridTest::gridRefusesInvalidValues_data()
{
    QTest::addColumn<GridCall>("call");
    QTest::addColumn<QString>("message");

    const QString range = u"Subscript out of range"_s;
    const QString value = u"Invalid property value"_s;
    // The grid under test is 3 by 2, so row 3 and column 2 are the first indexes past the end.
    QTest::newRow("cell beyond the rows")
        << GridCall([](FlexGridWidget& g) { g.setTextMatrix(3, 0, u"x"_s); }) << range;
    QTest::newRow("cell beyond the columns")
        << GridCall([](FlexGridWidget& g) { g.setTextMatrix(0, 2, u"x"_s); }) << range;
    QTest::newRow("negative row") << GridCall([](FlexGridWidget& g) { g.TextMatrix(-1, 0); })
                                  << range;
    QTest::newRow("width of a missing column")
        << GridCall([](FlexGridWidget& g) { g.ColWidth(2); }) << range;
    QTest::newRow("negative width")
        << GridCall([](FlexGridWidget& g) { g.setColWidth(0, -1); }) << value;
    QTest::newRow("negative rows") << GridCall([](FlexGridWidget& g) { g.setRows(-1); }) << value;
    QTest::newRow("negative columns")
        << GridCall([](FlexGridWidget& g) { g.setCols(-1); }) << value;
    // A bad index is reported as out of range, a bad size or shape as an invalid value. One header
    // row is accepted but two are not, and a single fixed column is already refused.
    QTest::newRow("two header rows")
        << GridCall([](FlexGridWidget& g) { g.setFixedRows(2); }) << value;
    QTest::newRow("a fixed column")
        << GridCall([](FlexGridWidget& g) { g.setFixedCols(1); }) << value;
}

void FillGridTest::gridRefusesInvalidValues()
{
    QFETCH(GridCall, call);
    QFETCH(QString, message);
    FlexGridWidget grid;
    grid.setRows(3);
    grid.setCols(2);
    grid.setTextMatrix(1, 1, u"kept"_s);
    try {
        call(grid);
        QFAIL("the grid took the value");
    } catch (const morvik::ValueError& error) {
        QCOMPARE(error.message(), message);
    }
    // A refused call must change nothing, neither the size nor a cell written before.
    QCOMPARE(grid.Rows(), 3);
    QCOMPARE(grid.Cols(), 2);
    QCOMPARE(grid.TextMatrix(1, 1), u"kept"_s);
}

void FillGridTest::shapeChangesKeepCells()
{
    FlexGridWidget grid;
    grid.setRows(3);
    grid.setCols(2);
    for (std::int32_t row = 0; row < 3; ++row) {
        for (Integer col = 0; col < 2; ++col)
            grid.setTextMatrix(row, col, u"%1%2"_s.arg(row).arg(col));
    }
    grid.setColWidth(0, 1500);
    grid.setCols(3);
    QCOMPARE(cellsOf(grid), (QStringList{u"00|01|"_s, u"10|11|"_s, u"20|21|"_s}));
    QCOMPARE(grid.ColWidth(0), 1500);
    QCOMPARE(grid.ColWidth(2), morvik::FlexGridModel::defaultColumnWidth);
    grid.setRows(2);
    grid.setCols(1);
    grid.setRows(3);
    grid.setCols(2);
    // Shrinking to 2 by 1 keeps 00 and 10 and drops the rest. Growing back to 3 by 2 does not
    // bring 01, 11, 20 or 21 back; these cells are empty.
    QCOMPARE(cellsOf(grid), (QStringList{u"00|"_s, u"10|"_s, u"|"_s}));

    // Without a header row, row 0 is an ordinary row of the view.
    grid.setFixedRows(0);
    QCOMPARE(grid.model().rowCount(), 3);
    QCOMPARE(grid.model().index(0, 0).data().toString(), u"00"_s);
    QVERIFY(grid.view().horizontalHeader()->isHidden());
}

void FillGridTest::cellWritesReachTheViewInOneNotification()
{
    FlexGridWidget grid;
    grid.setRows(1001);
    grid.setCols(5);
    const morvik::FlexGridModel& model = grid.model();
    QSignalSpy cells(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);
    for (std::int32_t row = 0; row <= 1000; ++row) {
        for (Integer col = 1; col < 4; ++col)
            grid.setTextMatrix(row, col, u"x"_s);
    }
    // 3003 writes have been made without a signal; the notice waits for the event loop.
    QCOMPARE(cells.count(), 0);
    QCOMPARE(header.count(), 0);

    QCoreApplication::processEvents();
    QCOMPARE(cells.count(), 1);
    // One notice covers all changed body cells: grid rows 1 to 1000 are model rows 0 to 999, in
    // columns 1 to 3.
    QCOMPARE(cells.first().at(0).toModelIndex(), model.index(0, 1));
    QCOMPARE(cells.first().at(1).toModelIndex(), model.index(999, 3));
    // Row 0 belongs to the header and is reported apart, by its first and last changed section.
    QCOMPARE(header.count(), 1);
    QCOMPARE(header.first().at(1).toInt(), 1);
    QCOMPARE(header.first().at(2).toInt(), 3);
}

QTEST_MAIN(FillGridTest)
#include "tst_fillgrid.moc"
