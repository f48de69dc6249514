// The embedded demo database that scripts/run starts the application on: SQLite ODBC
// registered as "SQL Server" for this process only. The registration is fixed at the first
// connection of a process, so this test has a process of its own.
#include "RecordingMessageBoxes.h"
#include "SettingsFile.h"
#include "TemporaryUserFiles.h"
#include "clsDatabase.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class DemoDatabaseTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void demoUserLogsIn_data();
    void demoUserLogsIn();

private:
    QTemporaryDir m_demo;
};

void DemoDatabaseTest::initTestCase()
{
    QProcess script;
    script.start(QStringLiteral(MORVIK_SOURCE_DIR "/scripts/demo-database"), {m_demo.path()});
    QVERIFY(script.waitForFinished(60'000));
    QVERIFY2(script.exitCode() == 0, script.readAllStandardError().constData());
    qputenv("ODBCSYSINI", QFile::encodeName(m_demo.filePath(u"odbc"_s)));
    // SQLite ODBC opens Database=Stock_Management relative to the working folder.
    QVERIFY(QDir::setCurrent(m_demo.path()));
}

void DemoDatabaseTest::demoUserLogsIn_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("expected");
    QTest::newRow("demo user") << u"test"_s << u"demo"_s << 1;
    QTest::newRow("wrong password") << u"test"_s << u"test"_s << 0;
}

void DemoDatabaseTest::demoUserLogsIn()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, expected);
    morvik::test::TemporaryUserFiles files;
    morvik::test::RecordingMessageBoxes boxes;
    // SQLite ODBC ignores Server, Uid and Pwd: any values do.
    morvik::writeSettingsFile({u"demo"_s, u"anyone"_s, u"anything"_s});
    morvik::clsDatabase db;
    QVERIFY(db.conopen());
    QCOMPARE(db.getID(u"SELECT * FROM tbl_user WHERE user_name = ? AND user_password = ?"_s, 0,
                      {user, password}),
             expected);
    QVERIFY(boxes.shown.isEmpty());
}

QTEST_GUILESS_MAIN(DemoDatabaseTest)
#include "tst_demodatabase.moc"
