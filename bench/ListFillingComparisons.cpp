#include "ListFillingComparisons.h"

#include "BenchConnection.h"
#include "ComboBoxList.h"
#include "FlexGridWidget.h"
#include "clsDatabase.h"

#include <QComboBox>
#include <QCoreApplication>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace morvik::bench {
namespace {

QString gridQuery(const BenchContext& context)
{
    return u"SELECT item_id, item_name, quantity, unit_price, received FROM "_s + context.table +
           u" ORDER BY item_id"_s;
}

QString comboQuery(const BenchContext& context)
{
    return u"SELECT item_name FROM "_s + context.table + u" ORDER BY item_id"_s;
}

// The application's side: a clsDatabase whose connections are open before the clock runs.
struct ApplicationSide {
    std::optional<ApplicationSettings> settings;
    std::optional<clsDatabase> db;

    void open()
    {
        settings.emplace();
        db.emplace();
        db->select_query(u"SELECT 1"_s);
    }
};

// Results are kept until the process ends, so the peak holds them as the application would.
struct RawSide {
    std::optional<RawConnection> connection;
    std::vector<QVariant> values;
};

Side rawFetch(const QString& label, QString (*query)(const BenchContext&))
{
    auto state = std::make_shared<RawSide>();
    return {label, [state](const BenchContext&) { state->connection.emplace(); },
            [state, query](const BenchContext& context) {
                state->values = state->connection->fetchAll(query(context));
            }};
}

Side fillGrid()
{
    struct State : ApplicationSide {
        std::unique_ptr<FlexGridWidget> grid;
    };
    auto state = std::make_shared<State>();
    return {u"fill_grid into FlexGridWidget"_s,
            [state](const BenchContext&) {
                state->open();
                state->grid = std::make_unique<FlexGridWidget>();
                state->grid->resize(800, 600);
                state->grid->show();
                QCoreApplication::processEvents();
            },
            [state](const BenchContext& context) {
                state->db->fill_grid(*state->grid, gridQuery(context));
                // The view's one notification, then a paint of what it shows.
                QCoreApplication::processEvents();
                state->grid->repaint();
            }};
}

Side fillCombo()
{
    struct State : ApplicationSide {
        std::unique_ptr<QComboBox> combo;
    };
    auto state = std::make_shared<State>();
    return {u"fillcombo into QComboBox"_s,
            [state](const BenchContext&) {
                state->open();
                state->combo = std::make_unique<QComboBox>();
                state->combo->show();
                QCoreApplication::processEvents();
            },
            [state](const BenchContext& context) {
                ComboBoxList list(*state->combo);
                state->db->fillcombo(list, comboQuery(context), 0);
                QCoreApplication::processEvents();
                state->combo->repaint();
            }};
}

} // namespace

std::vector<Comparison> listFillingComparisons()
{
    return {
        {u"fill_grid"_s, u"(5) fill_grid, 100,000 rows x 5 columns"_s, fillGrid(),
         rawFetch(u"raw QODBC fetch of the rows"_s, gridQuery), 1.3, 1.5},
        {u"fillcombo"_s, u"(6) fillcombo, 100,000 rows"_s, fillCombo(),
         rawFetch(u"raw QODBC fetch of the column"_s, comboQuery), 1.2, 0},
    };
}

} // namespace morvik::bench
