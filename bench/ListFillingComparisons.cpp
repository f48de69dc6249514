/*
 * Builds the table rows that time filling a grid or a combo box against plainer fetches of the
 * same data. Each side consists of a label, a preparation and a measured step; the two steps share
 * a State through a shared pointer, so the preparation must run first. The application's sides
 * open a clsDatabase and show their widget beforehand, while the ODBC and Qt SQL sides only
 * connect. The query is a function that the measured step calls with the context, which supplies
 * the table's name.
 */
#include "ListFillingComparisons.h"

#include "BenchConnection.h"
#include "ComboBoxList.h"
#include "FlexGridWidget.h"
#include "RawOdbc.h"
#include "clsDatabase.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace morvik::bench {
namespace {

// Shared by the grid queries, so that a row's two sides fetch the same five columns.
const QString gridColumns = u"SELECT item_id, item_name, quantity, unit_price, received FROM "_s;

QString gridQuery(const BenchContext& context)
{
    return gridColumns + context.table + u" ORDER BY item_id"_s;
}

// The limit applies after the sort, so both sides get the same rows: the 10,000 with the lowest
// item_id.
QString smallGridQuery(const BenchContext& context)
{
    return gridQuery(context) + u" LIMIT 10000"_s;
}

QString largeGridQuery(const BenchContext& context)
{
    return gridColumns + context.largeTable() + u" ORDER BY item_id"_s;
}

// Sorts by a column that it does not fetch, so a single text column reaches the client.
QString comboQuery(const BenchContext& context)
{
    return u"SELECT item_name FROM "_s + context.table + u" ORDER BY item_id"_s;
}

QString largeComboQuery(const BenchContext& context)
{
    return u"SELECT item_name FROM "_s + context.largeTable() + u" ORDER BY item_id"_s;
}

// The application's side: a clsDatabase whose connection is open before the clock runs.
struct ApplicationSide {
    // Declared before db, so the settings are still there when db is destroyed.
    std::optional<ApplicationSettings> settings;
    std::optional<clsDatabase> db;

    // The settings must be in place before db uses them. The trivial statement is run here so that
    // the cost of connecting stays out of the measured step.
    void open(const Target& target)
    {
        settings.emplace(target.settings());
        db.emplace();
        db->select_query(u"SELECT 1"_s);
    }
};

// The preparation is empty, so whatever the libpq fetch sets up for itself counts as measured. No
// rows at all is an error; otherwise an empty table would pass for a very fast fetch.
Side libpqFetch(const QString& label, Query query)
{
    return {label, [](const BenchContext&) {},
            [query](const BenchContext& context) {
                if (libpqSingleRowFetch(query(context)) == 0)
                    throw std::runtime_error("libpq read no rows");
            }};
}

} // namespace

// Results are kept until the process ends, so the peak holds them as the application would.
Side rawQodbcFetch(const QString& label, Query query, Target target)
{
    // Both lambdas hold the shared pointer, so the connection and the values live as long as the
    // side or a copy of it does.
    struct State {
        std::optional<RawConnection> connection;
        std::vector<QVariant> values;
    };
    auto state = std::make_shared<State>();
    return {label,
            [state, target](const BenchContext&) {
                // The measured step dereferences this optional without a check, so it relies on
                // the connection made here.
                state->connection.emplace(target.connectionString());
            },
            [state, query](const BenchContext& context) {
                state->values = state->connection->fetchAll(query(context));
            }};
}

Side odbcTextFetch(const QString& label, Query query, Target target)
{
    struct State {
        std::optional<RawOdbc> connection;
        // One string for each cell: 100,000 rows of 5 columns leave 500,000 strings here.
        std::vector<QString> texts;
    };
    auto state = std::make_shared<State>();
    return {label,
            [state, target](const BenchContext&) {
                state->connection.emplace(target.connectionString());
            },
            [state, query](const BenchContext& context) {
                // On a repeated run the old texts are freed only by this assignment, after the new
                // ones have been fetched.
                state->texts = state->connection->fetchTexts(query(context));
            }};
}

Side fillGrid(const QString& label, Query query, Target target)
{
    // The grid belongs to the derived part, so it is destroyed before the database in the base.
    struct State : ApplicationSide {
        std::unique_ptr<FlexGridWidget> grid;
    };
    auto state = std::make_shared<State>();
    return {label,
            [state, target](const BenchContext&) {
                state->open(target);
                state->grid = std::make_unique<FlexGridWidget>();
                state->grid->resize(800, 600);
                // Showing the grid and handling its events now keeps the first layout and paint of
                // the empty widget out of the measured step.
                state->grid->show();
                QCoreApplication::processEvents();
            },
            [state, query](const BenchContext& context) {
                state->db->fill_grid(*state->grid, query(context));
                // The view's one notification, then a paint of what it shows.
                QCoreApplication::processEvents();
                // repaint() paints at once, where update() would only schedule it, so the painting
                // falls within the measured step.
                state->grid->repaint();
            }};
}

Side fillCombo(const QString& label, Query query, Target target)
{
    struct State : ApplicationSide {
        std::unique_ptr<QWidget> window;
        // Not owned here: the window is the parent and deletes the combo box, so the pointer is
        // valid only while the window lives.
        QComboBox* combo = nullptr; // the window's
    };
    auto state = std::make_shared<State>();
    return {label,
            [state, target](const BenchContext&) {
                state->open(target);
                // In a window's layout, as on a screen, shown and laid out before the fill.
                state->window = std::make_unique<QWidget>();
                state->combo = new QComboBox(state->window.get());
                (new QVBoxLayout(state->window.get()))->addWidget(state->combo);
                state->window->show();
                QCoreApplication::processEvents();
            },
            [state, query](const BenchContext& context) {
                // A local adapter around the combo box; it lasts until the repaint is done, so its
                // destruction is measured too.
                ComboBoxList list(*state->combo);
                state->db->fillcombo(list, query(context), 0);
                // Handles the events that the fill has posted, so that their cost counts as part
                // of the fill.
                QCoreApplication::processEvents();
                state->combo->repaint();
            }};
}

// Sets the members by name, so any others keep the defaults of Comparison. The sides are taken by
// value and moved on, which spares another copy of their closures.
Comparison comparison(const QString& id, const QString& name, Side a, Side b, double timeTarget,
                      double memoryTarget, bool memoryAsGrowth)
{
    Comparison result;
    result.id = id;
    result.name = name;
    result.a = std::move(a);
    result.b = std::move(b);
    result.timeTarget = timeTarget;
    result.memoryTarget = memoryTarget;
    result.memoryAsGrowth = memoryAsGrowth;
    return result;
}

std::vector<Comparison> listFillingComparisons()
{
    // Labels used by several rows, so that the same kind of side reads the same throughout the
    // table.
    const QString grid = u"fill_grid into FlexGridWidget"_s;
    const QString block = u"ODBC block fetch, bound columns, one QString a cell"_s;
    const QString combo = u"fillcombo into QComboBox"_s;
    const QString blockColumn = u"ODBC block fetch of the column, one QString a row"_s;
    // Each call makes a State of its own, so no two sides share a connection or a widget. The
    // filling side comes first in each row; 5f has one on both sides, where ten times the rows
    // meet a time target of 10.5, which leaves 5% above linear growth. Rows 6a and 6b alone ask
    // for memory as growth.
    return {
        comparison(u"fill_grid"_s, u"(5a) fill_grid, 100,000 rows x 5 columns"_s,
                   fillGrid(grid, gridQuery), odbcTextFetch(block, gridQuery), 1.5, 1.3),
        comparison(u"fill_grid-qodbc"_s, u"(5b) fill_grid against a Qt SQL fetch, 100,000 rows"_s,
                   fillGrid(grid, gridQuery),
                   rawQodbcFetch(u"raw QODBC fetch of the rows"_s, gridQuery), 0.6, 0),
        comparison(u"fill_grid-libpq"_s, u"(5c) fill_grid against libpq, 100,000 rows"_s,
                   fillGrid(grid, gridQuery),
                   libpqFetch(u"libpq single-row mode (reference)"_s, gridQuery), 0, 0),
        comparison(u"fill_grid-10k"_s, u"(5d) fill_grid, 10,000 rows x 5 columns"_s,
                   fillGrid(grid, smallGridQuery), odbcTextFetch(block, smallGridQuery), 2.0, 0),
        comparison(u"fill_grid-1m"_s, u"(5e) fill_grid, 1,000,000 rows x 5 columns"_s,
                   fillGrid(grid, largeGridQuery), odbcTextFetch(block, largeGridQuery), 0, 1.3),
        comparison(u"fill_grid-scale"_s, u"(5f) fill_grid, 1,000,000 rows against 100,000"_s,
                   fillGrid(u"fill_grid, 1,000,000 rows"_s, largeGridQuery),
                   fillGrid(u"fill_grid, 100,000 rows"_s, gridQuery), 10.5, 0),
        comparison(u"fillcombo"_s, u"(6a) fillcombo, 100,000 rows"_s, fillCombo(combo, comboQuery),
                   odbcTextFetch(blockColumn, comboQuery), 1.3, 2.5, true),
        comparison(u"fillcombo-1m"_s, u"(6b) fillcombo, 1,000,000 rows"_s,
                   fillCombo(combo, largeComboQuery), odbcTextFetch(blockColumn, largeComboQuery),
                   1.3, 2.5, true),
        comparison(u"fillcombo-qodbc"_s, u"(6c) fillcombo against a Qt SQL fetch, 100,000 rows"_s,
                   fillCombo(combo, comboQuery),
                   rawQodbcFetch(u"raw QODBC fetch of the column"_s, comboQuery), 0, 0),
    };
}

} // namespace morvik::bench
