/*
 * Runs clsDatabase::fillcombo against the test server and checks what the target list holds
 * afterwards. Data tables supply a query, a column ordinal and the items already present; the
 * slots wrap a QComboBox in ComboBoxList, fill it and compare its items. A recording list stands
 * in for the combo box where the order of calls or a failure halfway matters. The server has to be
 * up before the first test, and each data row gets its own settings file and message box recorder.
 * Errors are expected as DatabaseError exceptions, so a message box shown during a test fails it.
 */
#include "ComboBoxList.h"
#include "ComboList.h"
#include "Errors.h"
#include "RecordingMessageBoxes.h"
#include "SettingsFile.h"
#include "TemporaryUserFiles.h"
#include "TestServer.h"
#include "clsDatabase.h"

#include <QComboBox>
#include <QStandardItemModel>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using morvik::clsDatabase;
using morvik::DatabaseError;

namespace {

QStringList itemsOf(const QComboBox& combo)
{
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items.append(combo.itemText(i));
    return items;
}

// A list whose AddItem fails at a chosen item, as a list of a further screen may.
class FailingList final : public morvik::ComboList {
public:
    // The failing item counts from 1: with 3, items one and two are recorded and the third call
    // throws.
    explicit FailingList(int failingItem)
        : m_failingItem(failingItem)
    {
    }
    void Clear() override { calls.append(u"Clear"_s); }
    void AddItem(const QString& item) override
    {
        // Throws before the append, so a refused item leaves no entry in the recorded calls.
        if (++m_added == m_failingItem)
            throw DatabaseError(u"list refused"_s);
        calls.append(item);
    }
    void beginAdding() override { calls.append(u"begin"_s); }
    void endAdding() override { calls.append(u"end"_s); }

    // Items and list operations share one sequence, which lets a test compare their relative
    // order.
    QStringList calls;

private:
    int m_failingItem;
    int m_added = 0;
};

} // namespace

class FillComboTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void fillsOneItemPerRow_data();
    void fillsOneItemPerRow();
    void failures_data();
    void failures();
    void failingListEndsTheRunAndKeepsEarlierItems();
    void adapterAddsAtOnceOutsideAFill();
    void listWorksOnAfterAFill_data();
    void listWorksOnAfterAFill();

private:
    // Held by pointer because Qt Test uses one object for all tests, while these two are made anew
    // for each data row.
    std::unique_ptr<morvik::test::TemporaryUserFiles> m_files;
    std::unique_ptr<morvik::test::RecordingMessageBoxes> m_boxes;
};

void FillComboTest::initTestCase()
{
    try {
        morvik::test::testServer();
    } catch (const std::exception& error) {
        // Reports the server's reason as an ordinary failure; Qt Test then skips the test
        // functions.
        QFAIL(error.what());
    }
}

void FillComboTest::init()
{
    // The temporary user files come first, so that they are in place when the settings are
    // written. cleanup() releases the two in reverse order.
    m_files = std::make_unique<morvik::test::TemporaryUserFiles>();
    morvik::writeSettingsFile(morvik::test::workingSettings());
    m_boxes = std::make_unique<morvik::test::RecordingMessageBoxes>();
}

void FillComboTest::cleanup()
{
    QVERIFY(m_boxes->shown.isEmpty());
    m_boxes.reset();
    m_files.reset();
}

void FillComboTest::fillsOneItemPerRow_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("field");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("expected");

    // ORDER BY fixes the row order that the expected lists rely on, and the repeated 'a' shows
    // that duplicates are kept.
    const QString threeRows =
        u"SELECT k, v FROM (VALUES (1, 'a'), (2, 'b'), (3, 'a')) AS t(k, v) ORDER BY k"_s;
    QTest::newRow("empty result keeps the items")
        << u"SELECT 'x' WHERE false"_s << 0 << QStringList{u"kept"_s, u"too"_s}
        << QStringList{u"kept"_s, u"too"_s};
    // Four old items against three new ones: a fill that overwrote without clearing would leave
    // "more" behind.
    QTest::newRow("a, b, a replaces the items")
        << threeRows << 1 << QStringList{u"old"_s, u"older"_s, u"oldest"_s, u"more"_s}
        << QStringList{u"a"_s, u"b"_s, u"a"_s};
    QTest::newRow("a, b, a into an empty list")
        << threeRows << 1 << QStringList{} << QStringList{u"a"_s, u"b"_s, u"a"_s};
    QTest::newRow("first column") << threeRows << 0 << QStringList{}
                                  << QStringList{u"1"_s, u"2"_s, u"3"_s};
    QTest::newRow("Null is an empty item")
        << u"SELECT v FROM (VALUES (1, 'a'), (2, NULL), (3, 'c')) AS t(k, v) ORDER BY k"_s << 0
        << QStringList{u"old"_s} << QStringList{u"a"_s, u""_s, u"c"_s};
    QTest::newRow("values in their text form")
        << u"SELECT v FROM (VALUES (1, 123::numeric), (2, 2.5)) AS t(k, v) ORDER BY k"_s << 0
        << QStringList{} << QStringList{u"123"_s, u"2.5"_s};
    // The first value is 2^53 + 1, which a double would round to 9007199254740992; the second has
    // 19 significant digits, also more than a double holds.
    QTest::newRow("numerics with every digit")
        << u"SELECT v FROM (VALUES (1, 9007199254740993::numeric), "
           "(2, 12345678901234567.89::numeric)) AS t(k, v) ORDER BY k"_s
        << 0 << QStringList{} << QStringList{u"9007199254740993"_s, u"12345678901234567.89"_s};
    // Month first, no leading zeros and a two-digit year: 2 January 2006 gives 1/2/06.
    QTest::newRow("dates in their text form")
        << u"SELECT DATE '2006-01-02'"_s << 0 << QStringList{} << QStringList{u"1/2/06"_s};
}

void FillComboTest::fillsOneItemPerRow()
{
    QFETCH(QString, query);
    QFETCH(int, field);
    QFETCH(QStringList, before);
    QFETCH(QStringList, expected);
    QComboBox combo;
    combo.addItems(before);
    morvik::ComboBoxList list(combo);
    // Catches a fill that alters the caller's string through a reference.
    const QString queryBefore = query;

    clsDatabase db;
    db.fillcombo(list, query, static_cast<morvik::Integer>(field));
    QCOMPARE(itemsOf(combo), expected);
    QCOMPARE(query, queryBefore);
    // The result stays open, after its last row.
    QVERIFY(db.rstRecordSet().Eof());
}

void FillComboTest::failures_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("field");
    QTest::addColumn<QStringList>("itemsAfter");
    // Only a fragment of the error text, since the check uses contains().
    QTest::addColumn<QString>("message");

    // The list is cleared once the result has rows; a failure after that leaves it so.
    QTest::newRow("ordinal beyond the columns")
        << u"SELECT 'a', 'b'"_s << 2 << QStringList{} << u"Item cannot be found"_s;
    QTest::newRow("negative ordinal")
        << u"SELECT 'a'"_s << -1 << QStringList{} << u"Item cannot be found"_s;
    QTest::newRow("rejected by the server")
        << u"SELEC 'a'"_s << 0 << QStringList{u"old"_s} << u"syntax error"_s;
    // The server accepts this statement but it yields no result set, so the fill fails before
    // clearing and "old" stays.
    QTest::newRow("statement without rows")
        << u"SET application_name = 'morvik'"_s << 0 << QStringList{u"old"_s} << u"closed"_s;
}

void FillComboTest::failures()
{
    QFETCH(QString, query);
    QFETCH(int, field);
    QFETCH(QStringList, itemsAfter);
    QFETCH(QString, message);
    QComboBox combo;
    combo.addItem(u"old"_s);
    morvik::ComboBoxList list(combo);

    clsDatabase db;
    try {
        db.fillcombo(list, query, static_cast<morvik::Integer>(field));
        // Returns from the slot, so the items are compared only after a DatabaseError was caught.
        QFAIL("fillcombo succeeded");
    } catch (const DatabaseError& error) {
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
    }
    QCOMPARE(itemsOf(combo), itemsAfter);
}

void FillComboTest::failingListEndsTheRunAndKeepsEarlierItems()
{
    FailingList list(3);
    clsDatabase db;
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             db.fillcombo(list, u"SELECT generate_series(1, 5)"_s, 0));
    // The third of five rows is refused: "1" and "2" stay, rows four and five are not tried, and
    // endAdding still runs although AddItem threw.
    QCOMPARE(list.calls, (QStringList{u"Clear"_s, u"begin"_s, u"1"_s, u"2"_s, u"end"_s}));
}

void FillComboTest::adapterAddsAtOnceOutsideAFill()
{
    QComboBox combo;
    morvik::ComboBoxList list(combo);
    // Without beginAdding before it, the item has to show in the combo box straight away.
    list.AddItem(u"x"_s);
    QCOMPARE(itemsOf(combo), QStringList{u"x"_s});
    list.Clear();
    QCOMPARE(combo.count(), 0);
}

void FillComboTest::listWorksOnAfterAFill_data()
{
    QTest::addColumn<bool>("callersModel");
    QTest::newRow("the combo box's own model") << false;
    QTest::newRow("a model of the caller's") << true;
}

void FillComboTest::listWorksOnAfterAFill()
{
    QFETCH(bool, callersModel);
    QComboBox combo;
    QStandardItemModel model;
    // setModel takes no ownership, so the model may live on the stack. The fill must leave this
    // same model in place, not swap in another.
    if (callersModel)
        combo.setModel(&model);
    morvik::ComboBoxList list(combo);
    clsDatabase db;
    const QString threeRows = u"SELECT * FROM (VALUES ('a'), ('b'), ('c')) AS t(v)"_s;
    db.fillcombo(list, threeRows, 0);
    QCOMPARE(itemsOf(combo), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    if (callersModel)
        QCOMPARE(combo.model(), &model);

    // The filled list takes single items, a selection and another fill as any list does.
    list.AddItem(u"d"_s);
    combo.setCurrentIndex(1);
    QCOMPARE(combo.currentText(), u"b"_s);
    QCOMPARE(itemsOf(combo), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}));
    // Reuses the same database object and list while "b" is selected; afterwards the selection
    // must have moved to the only item left.
    db.fillcombo(list, u"SELECT 'e'"_s, 0);
    QCOMPARE(itemsOf(combo), QStringList{u"e"_s});
    QCOMPARE(combo.currentText(), u"e"_s);
}

// QComboBox is a widget and needs a QApplication, so the guiless main would not do.
QTEST_MAIN(FillComboTest)
#include "tst_fillcombo.moc"
