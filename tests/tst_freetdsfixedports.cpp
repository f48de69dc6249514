// The server forms that reach fixed ports through FreeTDS: a plain host name or address goes
// to port 1433, "host\instance" asks the SQL Server Browser on UDP port 1434 for the
// instance's port. ctest runs this in a network namespace of its own (tests/in-private-network),
// where those ports are free and nothing else can answer on them. The servers encrypt with a
// certificate of the run's own authority, which the registration's [Security] section trusts.
#include "ConnectionSettings.h"
#include "FreeTdsRegistration.h"
#include "FreeTdsSection.h"
#include "SetupScreenFixture.h"
#include "SqlBrowserResponder.h"
#include "TdsTestServer.h"
#include "TemporaryUserFiles.h"
#include "TestCertificates.h"

#include <QApplication>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using morvik::test::FreeTdsRegistration;
using morvik::test::SetupScreenFixture;
using morvik::test::SqlBrowserResponder;
using morvik::test::TdsTestServer;
using morvik::test::TemporaryUserFiles;
using morvik::test::TestCertificates;

namespace {

constexpr quint16 defaultPort = 1433;
const QString instance = u"MORVIK"_s;

// The server encrypts throughout with a certificate the registration trusts.
TdsTestServer& trusted(TdsTestServer& server)
{
    server.setEncryption(morvik::test::tds::EncryptOn,
                         TestCertificates::forThisRun().server(TestCertificates::Kind::Trusted));
    return server;
}

} // namespace

class FreeTdsFixedPortsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void plainServerReachesPort1433_data();
    void plainServerReachesPort1433();
    void instanceIsFoundThroughTheBrowser_data();
    void instanceIsFoundThroughTheBrowser();
    void instanceRefusalSaysWhy();

private:
    // Holds the driver's configuration file for the whole run.
    std::unique_ptr<TemporaryUserFiles> m_files;
    std::unique_ptr<FreeTdsRegistration> m_registration;
    std::unique_ptr<SetupScreenFixture> m_screen;
};

void FreeTdsFixedPortsTest::initTestCase()
{
    m_files = std::make_unique<TemporaryUserFiles>();
    morvik::useFreeTdsConfigurationFile();
    try {
        m_registration = std::make_unique<FreeTdsRegistration>();
        QCOMPARE(m_registration->run(), 0);
        m_registration->writeSecurity({{u"Encrypt"_s, u"yes"_s},
                                       {u"CAFile"_s, TestCertificates::forThisRun().caFile()},
                                       {u"TrustServerCertificate"_s, u"no"_s}});
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
    try {
        // Only where nothing else holds the fixed ports can the rows tell anything.
        const TdsTestServer probe(TdsTestServer::Answer::Accept, u"127.0.0.1"_s, defaultPort);
    } catch (const std::exception& error) {
        QSKIP(qPrintable(u"%1; run this test through tests/in-private-network, as ctest "
                         "does"_s.arg(QString::fromLocal8Bit(error.what()))));
    }
    m_registration->useForThisProcess();
}

void FreeTdsFixedPortsTest::init()
{
    m_screen = std::make_unique<SetupScreenFixture>();
}

void FreeTdsFixedPortsTest::cleanup()
{
    m_screen.reset();
}

void FreeTdsFixedPortsTest::plainServerReachesPort1433_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("IPv4 address") << u"127.0.0.1"_s;
    QTest::newRow("IPv6 address") << u"::1"_s;
    QTest::newRow("host name") << u"localhost"_s;
}

void FreeTdsFixedPortsTest::plainServerReachesPort1433()
{
    QFETCH(QString, typed);

    // Both loopback addresses listen: a host name may resolve to either.
    TdsTestServer v4(TdsTestServer::Answer::Accept, u"127.0.0.1"_s, defaultPort);
    TdsTestServer v6(TdsTestServer::Answer::Accept, u"::1"_s, defaultPort);
    trusted(v4);
    trusted(v6);
    m_screen->test({typed, u"sa"_s, u"pw"_s});

    QCOMPARE(m_screen->boxes.texts(), QStringList{u"Connect to successfuly"_s});
    const auto logins = v4.logins() + v6.logins();
    QCOMPARE(logins.size(), 1);
    QCOMPARE(logins.first().serverName, typed);
    QCOMPARE(logins.first().database, u"Stock_Management"_s);
    QVERIFY(logins.first().insideTls);
    if (typed == u"::1"_s)
        QCOMPARE(v6.logins().size(), 1);
    if (typed == u"127.0.0.1"_s)
        QCOMPARE(v4.logins().size(), 1);
}

void FreeTdsFixedPortsTest::instanceIsFoundThroughTheBrowser_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("typedHost");
    QTest::newRow("IPv4 address") << u"127.0.0.1"_s << u"127.0.0.1"_s;
    QTest::newRow("IPv6 address") << u"::1"_s << u"::1"_s;
    QTest::newRow("host name") << u"127.0.0.1"_s << u"localhost"_s;
}

void FreeTdsFixedPortsTest::instanceIsFoundThroughTheBrowser()
{
    QFETCH(QString, address);
    QFETCH(QString, typedHost);

    TdsTestServer server(TdsTestServer::Answer::Accept, address);
    trusted(server);
    // A server on the default port must not be the one reached.
    TdsTestServer onDefaultPort(TdsTestServer::Answer::Refuse, address, defaultPort);
    trusted(onDefaultPort);
    const SqlBrowserResponder browser(address, instance, server.port());
    m_screen->test({typedHost + u'\\' + instance.toLower(), u"sa"_s, u"pw"_s});

    QCOMPARE(m_screen->boxes.texts(), QStringList{u"Connect to successfuly"_s});
    QCOMPARE(browser.questions().value(0).compare(instance, Qt::CaseInsensitive), 0);
    QCOMPARE(server.logins().size(), 1);
    QVERIFY(server.logins().first().insideTls);
    QVERIFY(onDefaultPort.logins().isEmpty());
}

void FreeTdsFixedPortsTest::instanceRefusalSaysWhy()
{
    TdsTestServer server(TdsTestServer::Answer::Accept);
    server.setEncryption(morvik::test::tds::EncryptOn, TestCertificates::forThisRun().server(
                                                           TestCertificates::Kind::UntrustedCa));
    const SqlBrowserResponder browser(u"127.0.0.1"_s, instance, server.port());
    m_screen->test({u"localhost\\"_s + instance, u"sa"_s, u"pw"_s});

    QCOMPARE(m_screen->boxes.texts(), (QStringList{u"Connect to fail"_s, u"Connection fail"_s}));
    const QString detail = m_screen->boxes.shown.first().detail;
    QVERIFY2(detail.startsWith(u"The server's certificate is not trusted."_s), qPrintable(detail));
    QVERIFY(server.logins().isEmpty());
}

QTEST_MAIN(FreeTdsFixedPortsTest)
#include "tst_freetdsfixedports.moc"
