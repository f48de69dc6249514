/*
 * Fills QtTest data tables with rows for the drivers of driversUnderTest(). A column function has
 * to run before its row function, since each row streams its values in the order the columns were
 * added, and a caller's `more` then appends its own.
 */
#include "DriverRows.h"

#include "TdsTestServer.h"

namespace morvik::test {

void addDriverColumns()
{
    QTest::addColumn<int>("driver");
    QTest::addColumn<QString>("query");
}

void addDriverRows(const char* name, const std::function<QString(OdbcDriver)>& sql,
                   const std::function<void(QTestData&, OdbcDriver)>& more)
{
    const auto& drivers = driversUnderTest();
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        const QString query = sql(drivers[i].driver);
        // An empty text from `sql` opts the driver out, as repeatedText() does for FreeTDS.
        if (query.isEmpty() ||
            (drivers[i].driver == OdbcDriver::FreeTds && !tdsTestServer().answers(query)))
            continue;
        QTestData& row = QTest::addRow("%s: %s", drivers[i].name, name);
        // The index counts skipped drivers too: without a row for SQLite (1), FreeTDS still gets
        // 2, which driverUnderTest() expects.
        row << static_cast<int>(i) << query;
        if (more)
            more(row, drivers[i].driver);
    }
}

void addConnectionColumns()
{
    QTest::addColumn<int>("driver");
    QTest::addColumn<QString>("connectionString");
}

void addConnectionRows(const char* name, const std::function<bool(OdbcDriver)>& takesPart,
                       const std::function<void(QTestData&)>& more)
{
    const auto& drivers = driversUnderTest();
    for (std::size_t i = 0; i < drivers.size(); ++i) {
        if (!takesPart(drivers[i].driver))
            continue;
        QTestData& row = QTest::addRow("%s: %s", drivers[i].name, name);
        row << static_cast<int>(i) << drivers[i].connectionString;
        if (more)
            more(row);
    }
}

QString answeredOnTds(const QString& text, const tds::Result& result)
{
    tdsTestServer().addResult(text, result);
    return text;
}

} // namespace morvik::test
