// The driver manager's trace, switched on as one does to diagnose a connection (Trace=Yes in
// odbcinst.ini). A test program of its own: unixODBC reads the setting once, as the process's
// first environment is made.

#include "Command.h"
#include "Connection.h"
#include "ConnectionString.h"
#include "FileBytes.h"
#include "Recordset.h"
#include "TestServer.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class DriverTraceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void traceHoldsNoPassword();

private:
    QTemporaryDir m_folder;
    QString m_trace;
};

void DriverTraceTest::initTestCase()
{
    QVERIFY(m_folder.isValid());
    try {
        morvik::test::testServer();
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
    // The test server's registration of "SQL Server", with the trace on.
    const QString registered = qEnvironmentVariable("ODBCSYSINI") + u"/odbcinst.ini"_s;
    m_trace = m_folder.filePath(u"trace.log"_s);
    morvik::test::writeFileBytes(m_folder.filePath(u"odbcinst.ini"_s),
                                 morvik::test::fileBytes(registered) + "\n[ODBC]\nTrace=Yes\n" +
                                     "TraceFile=" + QFile::encodeName(m_trace) + '\n');
    qputenv("ODBCSYSINI", QFile::encodeName(m_folder.path()));
}

void DriverTraceTest::traceHoldsNoPassword()
{
    const morvik::ConnectionSettings settings = morvik::test::workingSettings();
    {
        morvik::Connection connection;
        connection.setConnectionString(morvik::composeConnectionString(settings));
        connection.Open();
        morvik::Command command;
        command.setActiveConnection(&connection);
        command.setCommandText(u"SELECT 1"_s);
        morvik::Recordset rows;
        rows.Open(command);
        QCOMPARE(rows.Fields().Item(0).Value().toInt(), 1);
    }
    const QByteArray trace = morvik::test::fileBytes(m_trace);
    // The trace was on: it has the environment that came before the login.
    QVERIFY2(trace.contains("SQLAllocHandle"), trace.constData());
    const QString& password = settings.password;
    QVERIFY(!password.isEmpty());
    for (const QByteArray& form :
         {password.toUtf8(),
          QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2)}) {
        QVERIFY2(!trace.contains(form), trace.constData());
    }
    QVERIFY2(!trace.contains("PWD=") && !trace.contains("Pwd="), trace.constData());
}

QTEST_GUILESS_MAIN(DriverTraceTest)
#include "tst_drivertrace.moc"
