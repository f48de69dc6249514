// Morvik started where no ODBC driver is registered as "SQL Server": the setup screen's
// "Connect to fail" gives the driver manager's reason and says what to do. The driver manager
// reads its configuration folder once per process, so this runs in a process of its own.
#include "DriverAdvice.h"
#include "SetupScreenFixture.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using morvik::test::SetupScreenFixture;

class DriverAdviceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void unloadableDriverComesWithAdvice();

private:
    QTemporaryDir m_unregistered; // an ODBC and Morvik configuration without "SQL Server"
};

void DriverAdviceTest::initTestCase()
{
    QVERIFY(m_unregistered.isValid());
    qputenv("ODBCSYSINI", QFile::encodeName(m_unregistered.path()));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_unregistered.path()));
}

void DriverAdviceTest::unloadableDriverComesWithAdvice()
{
    SetupScreenFixture screen;
    screen.test({u"127.0.0.1,1"_s, u"sa"_s, u"pw"_s});

    QCOMPARE(screen.boxes.texts(), (QStringList{u"Connect to fail"_s, u"Connection fail"_s}));
    const QString detail = screen.boxes.shown.first().detail;
    QVERIFY2(detail.startsWith(u"[unixODBC][Driver Manager]Can't open lib 'SQL Server'"_s),
             qPrintable(detail));
    QVERIFY2(detail.endsWith(u'\n' + morvik::driverNotLoadedAdvice()), qPrintable(detail));
}

QTEST_MAIN(DriverAdviceTest)
#include "tst_driveradvice.moc"
