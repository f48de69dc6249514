/*
 * Builds the list of comparisons that run through FreeTDS, with the sides that only these need.
 * Each side made here pairs a preparation with a measured callable, and the callables look up the
 * result server's port when they run, not when the list is built. The server finds a result by the
 * exact text that tdsQuery makes from a TdsRows, so tdsResults and tdsComparisons must describe
 * the same rows. A run that reads nothing throws, so that it cannot pass for a fast one.
 */
#include "TdsComparisons.h"

#include "ListFillingComparisons.h"
#include "OdbcDrivers.h"
#include "RawOdbc.h"
#include "ScreenComparisons.h"
#include "TdsFloors.h"
#include "TdsResultServer.h"

#include <memory>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace morvik::bench {
namespace {

// Both the results the server encodes and the queries the sides send take their sizes from these
// two, which keeps the statement texts equal.
constexpr int gridRows = 100'000;
constexpr int largeRows = 1'000'000;
const QString sqlLogin = u"sa"_s;
const QString sqlPassword = u"pw"_s;

// Reads the port from the environment that the parent process sets for a side, and throws when it
// is unset, not a number or outside 1 to 65535.
quint16 tdsPort()
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue(tdsPortVariable, &ok);
    // The upper bound has to be tested before the cast: 70000 parses without trouble, but as a
    // quint16 it would become 4464.
    if (!ok || port <= 0 || port > 65535)
        throw std::runtime_error("no port of the TDS result server");
    return static_cast<quint16>(port);
}

// Captures the rows by value, because the returned query outlives this call. The context goes
// unused: these rows come from the result server and not from the benchmark table.
Query rowsOf(TdsRows rows)
{
    return [rows](const BenchContext&) {
        return tdsQuery(rows);
    };
}

// Sets the flag that main acts on. The parent then starts the result server and passes its
// environment to the side, and the side leaves out the test server, whose driver registration
// would replace the FreeTDS one.
Comparison overTds(Comparison comparison)
{
    comparison.overTds = true;
    return comparison;
}

// The preparation is empty, so connecting and sending the batch are timed along with the read.
Side bareRead(const QString& label, TdsRows rows)
{
    return {label, [](const BenchContext&) {},
            [rows](const BenchContext&) {
                if (bareTdsRead(tdsPort(), tdsQuery(rows)) == 0)
                    throw std::runtime_error("the bare read got nothing");
            }};
}

// Nothing is prepared here either: dblibFetch does its own set-up, login, fetch and close, and all
// of it falls into the measured time.
Side dblib(const QString& label, TdsRows rows)
{
    return {label, [](const BenchContext&) {},
            [rows](const BenchContext&) {
                if (dblibFetch(tdsPort(), tdsQuery(rows), sqlLogin, sqlPassword) == 0)
                    throw std::runtime_error("DB-Library read nothing");
            }};
}

// Connects in the preparation, so that only the fetch is timed, unlike the two sides above.
Side odbcCharacterFetch(const QString& label, TdsRows rows)
{
    // Both callables hold this one connection. It is empty until the preparation fills it, and the
    // measured part uses it without asking, so the preparation must have run first.
    auto connection = std::make_shared<std::optional<RawOdbc>>();
    return {
        label,
        [connection](const BenchContext&) { connection->emplace(tdsTarget().connectionString()); },
        [connection, rows](const BenchContext&) {
            if ((*connection)->fetchCharacters(tdsQuery(rows)) == 0)
                throw std::runtime_error("the fetch read nothing");
        }};
}

} // namespace

Target tdsTarget()
{
    return {[] {
                return ConnectionSettings{u"127.0.0.1,"_s + QString::number(tdsPort()), sqlLogin,
                                          sqlPassword};
            },
            // The floors connect as the application does: by the driver's registered name,
            // which each side's driver configuration gives FreeTDS.
            [] {
                return test::registeredFreeTdsConnectionString(tdsPort(), sqlLogin, sqlPassword);
            }};
}

// Each entry must equal one of the row sets in tdsComparisons. A query whose rows are not listed
// here finds no result on the server, and a logged-in client then gets an answer without rows.
std::vector<TdsRows> tdsResults()
{
    return {{gridRows, false, false},
            {gridRows, true, false},
            {largeRows, false, false},
            {gridRows, false, true}};
}

// Both sides of a pair ask for the same rows, except in the scale pair. There one side fills
// 1,000,000 rows and the other 100,000, so a time ten times as long means that the cost of a row
// stayed the same.
std::vector<Comparison> tdsComparisons()
{
    // The two flags after the count are dateTime and nameOnly, in that order.
    const TdsRows grid{gridRows, false, false};
    const TdsRows dated{gridRows, true, false};
    const TdsRows large{largeRows, false, false};
    const TdsRows names{gridRows, false, true};
    const Target tds = tdsTarget();
    const QString fill = u"fill_grid through FreeTDS"_s;
    const QString block = u"ODBC block fetch through FreeTDS, one QString a cell"_s;
    return {
        overTds(comparison(u"tds-bare-read"_s,
                           u"(T0) bare read of the result stream, 100,000 rows x 5"_s,
                           bareRead(u"the stream read off a socket"_s, grid),
                           fillGrid(fill, rowsOf(grid), tds), 0, 0)),
        overTds(comparison(u"tds-fill_grid"_s, u"(T1a) fill_grid through FreeTDS, 100,000 x 5"_s,
                           fillGrid(fill, rowsOf(grid), tds),
                           odbcTextFetch(block, rowsOf(grid), tds), 1.0, 1.3)),
        overTds(comparison(
            u"tds-fill_grid-noqstring"_s,
            u"(T1b) fill_grid against the block fetch without QStrings"_s,
            fillGrid(fill, rowsOf(grid), tds),
            odbcCharacterFetch(u"ODBC block fetch through FreeTDS, no QString"_s, grid), 1.5, 0)),
        overTds(comparison(
            u"tds-fill_grid-qodbc"_s, u"(T1c) fill_grid against QODBC through FreeTDS"_s,
            fillGrid(fill, rowsOf(grid), tds),
            rawQodbcFetch(u"QODBC forward-only fetch through FreeTDS"_s, rowsOf(grid), tds), 0.45,
            0)),
        overTds(comparison(u"tds-fill_grid-dblib"_s,
                           u"(T1d) fill_grid against FreeTDS's DB-Library (reference)"_s,
                           fillGrid(fill, rowsOf(grid), tds),
                           dblib(u"DB-Library, every value's bytes"_s, grid), 0, 0)),
        overTds(comparison(
            u"tds-fill_grid-datetime"_s, u"(T2) fill_grid through FreeTDS with a DATETIME column"_s,
            fillGrid(fill, rowsOf(dated), tds), odbcTextFetch(block, rowsOf(dated), tds), 1.3, 0)),
        overTds(comparison(u"tds-fill_grid-1m"_s, u"(T3a) fill_grid through FreeTDS, 1,000,000"_s,
                           fillGrid(fill, rowsOf(large), tds),
                           odbcTextFetch(block, rowsOf(large), tds), 0, 1.3)),
        overTds(comparison(u"tds-fill_grid-scale"_s,
                           u"(T3b) fill_grid through FreeTDS, 1,000,000 against 100,000"_s,
                           fillGrid(u"fill_grid, 1,000,000 rows"_s, rowsOf(large), tds),
                           fillGrid(u"fill_grid, 100,000 rows"_s, rowsOf(grid), tds), 10.5, 0)),
        overTds(comparison(u"tds-fillcombo"_s, u"(T4) fillcombo through FreeTDS, 100,000 rows"_s,
                           fillCombo(u"fillcombo into QComboBox"_s, rowsOf(names), tds),
                           odbcTextFetch(u"ODBC block fetch of the column, one QString a row"_s,
                                         rowsOf(names), tds),
                           1.3, 2.5, true)),
        overTds(
            repeatedLookups(u"tds-getid-1000"_s, u"(T5) 1,000 getID calls through FreeTDS"_s, tds)),
        overTds(setupTest(u"tds-setup-test"_s, u"(T6) a Test on the setup screen through FreeTDS"_s,
                          tds)),
        overTds(
            loginOk(u"tds-login-ok"_s, u"(T7) one OK on the login dialog through FreeTDS"_s, tds)),
    };
}

} // namespace morvik::bench
