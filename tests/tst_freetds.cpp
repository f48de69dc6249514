// The real FreeTDS driver, registered and configured by scripts/register-freetds in a private
// folder, against a TDS test server on a free loopback port: what the operator types reaches
// the server exactly, a refused login and a silent server end in "Connect to fail" with the
// driver's reason, and the registration itself can be repeated and undone. The servers present
// a certificate of the run's own authority, which the registration's [Security] section trusts.
#include "Connection.h"
#include "ConnectionSettings.h"
#include "FileBytes.h"
#include "FreeTdsRegistration.h"
#include "FreeTdsSection.h"
#include "LoginForm.h"
#include "OdbcDrivers.h"
#include "ScreenFlow.h"
#include "SetupScreenFixture.h"
#include "SilentServer.h"
#include "TdsTestServer.h"
#include "TemporaryUserFiles.h"
#include "TestCertificates.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using morvik::ConnectionSettings;
using morvik::LoginForm;
using morvik::ScreenFlow;
using morvik::test::fileBytes;
using morvik::test::FreeTdsRegistration;
using morvik::test::ScreenSurroundings;
using morvik::test::SetupScreenFixture;
using morvik::test::SilentServer;
using morvik::test::TdsTestServer;
using morvik::test::TemporaryUserFiles;
using morvik::test::TestCertificates;

Q_DECLARE_METATYPE(morvik::ConnectionSettings)

namespace {

// QCOMPARE matches these texts letter by letter, so their spelling has to stay that of the
// screens. A failed attempt shows connectFailed and then testFailed; a good one shows connected
// alone.
const QString connected = u"Connect to successfuly"_s;
const QString connectFailed = u"Connect to fail"_s;
const QString testFailed = u"Connection fail"_s;

QString withPort(const QString& host, quint16 port)
{
    return host + u',' + QString::number(port);
}

// The server encrypts throughout with a certificate the registration trusts.
TdsTestServer& trusted(TdsTestServer& server)
{
    server.setEncryption(morvik::test::tds::EncryptOn,
                         TestCertificates::forThisRun().server(TestCertificates::Kind::Trusted));
    return server;
}

} // namespace

// The driver is registered once for all tests, while the setup screen is new for each test and
// data row. A test that logs in starts a server of its own, so exact login counts can be compared.
// The registration tests use local FreeTdsRegistration objects instead of m_registration, which
// the connecting tests depend on.
class FreeTdsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void serverFormsReachTheServer_data();
    void serverFormsReachTheServer();
    void settingsArriveExactly_data();
    void settingsArriveExactly();
    void valueTheDriverCannotReceiveIsNotSent();
    void refusedLoginIsReportedWithoutThePassword();
    void silentServerFailsAtTheLoginTimeout();
    void finishedSessionsLeaveNoSocketOpen();
    void loginDialogLooksTheUserUp_data();
    void loginDialogLooksTheUserUp();

    void registrationIsIdempotentAndCanBeUndone_data();
    void registrationIsIdempotentAndCanBeUndone();
    void removingLeavesAnotherDriver();

private:
    // Holds the driver's configuration file for the whole run.
    std::unique_ptr<TemporaryUserFiles> m_files;
    std::unique_ptr<FreeTdsRegistration> m_registration;
    std::unique_ptr<SetupScreenFixture> m_screen;
};

void FreeTdsTest::initTestCase()
{
    m_files = std::make_unique<TemporaryUserFiles>();
    // The order matters: the driver is registered and its security section written before the
    // process starts to use them and a test connects.
    morvik::useFreeTdsConfigurationFile();
    try {
        m_registration = std::make_unique<FreeTdsRegistration>();
        QCOMPARE(m_registration->run(), 0);
        // run() leaves a section that names the system's certificate bundle, as
        // registrationIsIdempotentAndCanBeUndone checks. It is replaced here because the test
        // servers' certificates come from this run's own authority, and with
        // TrustServerCertificate at no the driver checks them against CAFile.
        m_registration->writeSecurity({{u"Encrypt"_s, u"yes"_s},
                                       {u"CAFile"_s, TestCertificates::forThisRun().caFile()},
                                       {u"TrustServerCertificate"_s, u"no"_s}});
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
    m_registration->useForThisProcess();
}

void FreeTdsTest::init()
{
    m_screen = std::make_unique<SetupScreenFixture>();
}

void FreeTdsTest::cleanup()
{
    m_screen.reset();
}

void FreeTdsTest::serverFormsReachTheServer_data()
{
    // address is where the server listens and typedHost what the operator enters. They differ for
    // localhost, which has to be resolved on the way, and the login must still carry the typed
    // name.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("typedHost");

    QTest::newRow("IPv4 address, port") << u"127.0.0.1"_s << u"127.0.0.1"_s;
    QTest::newRow("IPv6 address, port") << u"::1"_s << u"::1"_s;
    QTest::newRow("host name, port") << u"127.0.0.1"_s << u"localhost"_s;
}

void FreeTdsTest::serverFormsReachTheServer()
{
    QFETCH(QString, address);
    QFETCH(QString, typedHost);

    TdsTestServer server(TdsTestServer::Answer::Accept, address);
    trusted(server);
    const ConnectionSettings settings{withPort(typedHost, server.port()), u"sa"_s, u"pw"_s};
    m_screen->test(settings);

    QCOMPARE(m_screen->boxes.texts(), QStringList{connected});
    QCOMPARE(m_screen->loginShown, 1);
    QCOMPARE(server.logins().size(), 1);
    const auto login = server.logins().first();
    // The driver's configuration section is named after the typed host.
    QCOMPARE(login.serverName, typedHost);
    QVERIFY(login.insideTls);
    QCOMPARE(login.database, u"Stock_Management"_s);
    // The protocol version the registration fixed: 7.4.
    QCOMPARE(login.tdsVersion, 0x74000004u);
}

void FreeTdsTest::settingsArriveExactly_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    QTest::newRow("plain") << u"sa"_s << u"secret"_s;
    // In an ODBC connection string a semicolon ends a value, an equals sign parts key from value,
    // and braces quote a value, with a closing brace inside doubled. The next rows put such
    // characters where poor quoting would cut or change the text.
    QTest::newRow("semicolons and braces") << u"a;b{c}d"_s << u"p;w}d{x"_s;
    QTest::newRow("closing braces doubled and last") << u"u}}"_s << u"}}p}"_s;
    QTest::newRow("braced as a whole") << u"{user}"_s << u"{pw}"_s;
    QTest::newRow("equals signs") << u"u=v"_s << u"Pwd=x"_s;
    QTest::newRow("spaces kept") << u" sa "_s << u" pass word "_s;
    // The clef lies beyond the 16-bit range and takes a surrogate pair in a QString, so a
    // conversion that treats each unit as a character would damage it.
    QTest::newRow("non-ASCII") << u"Jürgen Ødegård"_s << u"pässwörd€𝄞"_s;
    QTest::newRow("empty password") << u"sa"_s << QString();
}

void FreeTdsTest::settingsArriveExactly()
{
    QFETCH(QString, user);
    QFETCH(QString, password);

    TdsTestServer server(TdsTestServer::Answer::Accept);
    trusted(server);
    m_screen->test({withPort(u"127.0.0.1"_s, server.port()), user, password});

    QCOMPARE(m_screen->boxes.texts(), QStringList{connected});
    QCOMPARE(server.logins().size(), 1);
    const auto login = server.logins().first();
    QCOMPARE(login.userName, user);
    QCOMPARE(login.password, password);
    QCOMPARE(login.database, u"Stock_Management"_s);
}

void FreeTdsTest::valueTheDriverCannotReceiveIsNotSent()
{
    TdsTestServer server(TdsTestServer::Answer::Accept);
    trusted(server);
    // The text }; looks like the end of a braced value followed by the next setting, here
    // Uid=other. Such a password is refused before a login is sent, so the server records none.
    const QString password = u"pass};Uid=other"_s;
    m_screen->test({withPort(u"127.0.0.1"_s, server.port()), u"sa"_s, password});

    QCOMPARE(m_screen->boxes.texts(), (QStringList{connectFailed, testFailed}));
    const QString detail = m_screen->boxes.shown.first().detail;
    // The detail names the field and the characters that cannot be sent, yet must not repeat the
    // password itself.
    QVERIFY2(detail.contains(u"password holds \"};\""_s), qPrintable(detail));
    QVERIFY(!detail.contains(password));
    QVERIFY(server.logins().isEmpty());
    QCOMPARE(m_screen->loginShown, 0);
}

void FreeTdsTest::finishedSessionsLeaveNoSocketOpen()
{
    // Client and server are both in this process: every socket either keeps counts here.
    const auto openDescriptors = [] {
        // Each entry of /proc/self/fd is a symbolic link for one open descriptor of this process.
        // A socket's link points to no existing file, and QDir lists such links under
        // QDir::System, so that flag is needed to count sockets at all.
        return QDir(u"/proc/self/fd"_s).entryList(QDir::Files | QDir::System).size();
    };
    const TdsTestServer server(TdsTestServer::Answer::Accept);
    const QString connectionString = morvik::test::freeTdsConnectionString(server.port());
    // No close is called: the connection goes out of scope at the end of the lambda, and the test
    // is about what its destruction releases.
    const auto loginAndOut = [&connectionString] {
        morvik::Connection connection;
        connection.setConnectionString(connectionString);
        connection.Open();
    };
    loginAndOut(); // the driver's own files are open from now on
    const qsizetype before = openDescriptors();
    constexpr int logins = 100;
    for (int i = 0; i < logins; ++i)
        loginAndOut();
    // 101 logins, counting the one made before the baseline. If sessions were reused, fewer would
    // arrive and the descriptor count would prove nothing.
    QCOMPARE(server.logins().size(), logins + 1);
    // QTRY_VERIFY2 keeps running the event loop and checking again, which gives the closing of
    // sockets time to finish. One extra descriptor is tolerated; one leaked in each of the 100
    // rounds would go far past that.
    QTRY_VERIFY2(openDescriptors() <= before + 1,
                 qPrintable(u"%1 descriptors more"_s.arg(openDescriptors() - before)));
}

void FreeTdsTest::refusedLoginIsReportedWithoutThePassword()
{
    TdsTestServer server(TdsTestServer::Answer::Refuse);
    trusted(server);
    const ConnectionSettings settings{withPort(u"127.0.0.1"_s, server.port()), u"clerk"_s,
                                      u"s3cr;t"_s};
    m_screen->test(settings);

    QCOMPARE(m_screen->boxes.texts(), (QStringList{connectFailed, testFailed}));
    const QString detail = m_screen->boxes.shown.first().detail;
    // The server's own refusal, built from the user name, has to reach the detail; the password
    // must not.
    QVERIFY2(detail.contains(TdsTestServer::refusal(u"clerk"_s)), qPrintable(detail));
    QVERIFY2(!detail.contains(settings.password), "the message shows the password");
    QCOMPARE(server.logins().size(), 1);
    // The server did receive the full password, semicolon included, so the refusal ended the
    // attempt and not a damaged value.
    QCOMPARE(server.logins().first().password, settings.password);
    QVERIFY(m_screen->form.isLoaded());
    QCOMPARE(m_screen->form.txtpassword()->text(), settings.password);
    QCOMPARE(m_screen->loginShown, 0);

    // The same screen connects once the server lets the user in.
    TdsTestServer accepting(TdsTestServer::Answer::Accept);
    trusted(accepting);
    m_screen->test({withPort(u"127.0.0.1"_s, accepting.port()), u"clerk"_s, settings.password});
    // mid(2) skips the two boxes of the refused attempt.
    QCOMPARE(m_screen->boxes.texts().mid(2), QStringList{connected});
    QCOMPARE(m_screen->loginShown, 1);
}

void FreeTdsTest::silentServerFailsAtTheLoginTimeout()
{
    const SilentServer silent;
    QElapsedTimer timer;
    timer.start();
    m_screen->test({withPort(u"127.0.0.1"_s, silent.port()), u"sa"_s, u"pw"_s});
    const qint64 elapsed = timer.elapsed();

    QCOMPARE(m_screen->boxes.texts(), (QStringList{connectFailed, testFailed}));
    const QString detail = m_screen->boxes.shown.first().detail;
    QVERIFY2(detail.contains(u"Timeout expired"_s), qPrintable(detail));
    const qint64 timeout = qint64{morvik::Connection::defaultConnectionTimeout} * 1000;
    // The lower bound shows that the driver waited for its timeout rather than failing at once,
    // with one second of tolerance; the upper one catches a much longer wait.
    // defaultConnectionTimeout is in seconds, elapsed in milliseconds.
    QVERIFY2(elapsed >= timeout - 1000 && elapsed < 20'000,
             qPrintable(u"failed after %1 ms"_s.arg(elapsed)));
}

void FreeTdsTest::loginDialogLooksTheUserUp_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    // ended is how often the flow calls its ending callback: once after a good login, not at all
    // after a refused one.
    QTest::addColumn<int>("ended");

    QTest::newRow("known user") << u"clerk"_s << u"demo"_s << u"logon sucess full"_s << 1;
    QTest::newRow("non-ASCII") << u"Jürgen"_s << u"pässwörd"_s << u"logon sucess full"_s << 1;
    QTest::newRow("wrong password")
        << u"clerk"_s << u"Demo"_s << u"Invalid Password, try again!"_s << 0;
    // Pasted into SQL text, the quote would close the string and the rest would change the
    // condition. As plain values the two texts match no user.
    QTest::newRow("quote and comment stay values")
        << u"clerk' --"_s << u"x' OR '1'='1"_s << u"Invalid Password, try again!"_s << 0;
}

void FreeTdsTest::loginDialogLooksTheUserUp()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(int, ended);

    m_screen.reset(); // the flow brings its own setup screen
    // Declared before the flow, as are the server and the counter, so they are destroyed after it
    // and stay valid while it is alive.
    const ScreenSurroundings surroundings;
    TdsTestServer server(TdsTestServer::Answer::Accept);
    trusted(server);
    server.addUser({7, u"clerk"_s, u"demo"_s});
    server.addUser({8, u"Jürgen"_s, u"pässwörd"_s});
    int endings = 0;
    ScreenFlow flow([&endings] { ++endings; });
    flow.start();
    morvik::test::testOnSetupScreen(flow.frmDatabase(),
                                    {withPort(u"127.0.0.1"_s, server.port()), u"sa"_s, u"pw"_s});
    QCOMPARE(surroundings.boxes.texts(), QStringList{connected});

    LoginForm& login = flow.frmLogin();
    QVERIFY(login.isLoaded());
    login.txtUserName()->setText(user);
    login.txtPassword()->setText(password);
    login.cmdOK_Click();

    QCOMPARE(server.lookups().size(), 1);
    // User and password arrive as two separate values exactly as typed, even for the row with
    // quotes.
    QCOMPARE(server.lookups().first().values, (QStringList{user, password}));
    QCOMPARE(surroundings.boxes.texts().mid(1), QStringList{message});
    QCOMPARE(endings, ended);
    // Queued events are handled while the flow, the server and the counter still exist; left for
    // later they could reach destroyed objects.
    flow.unloadAll();
    morvik::test::processQueuedEvents();
}

void FreeTdsTest::registrationIsIdempotentAndCanBeUndone_data()
{
    QTest::addColumn<QByteArray>("before");

    const QByteArray other = "[Other]\nDriver=/usr/lib/other.so\nUsageCount=1\n";
    QTest::newRow("nothing registered") << QByteArray();
    QTest::newRow("beside another driver") << other;
    QTest::newRow("counted twice by an earlier registration")
        << "[SQL Server]\nDescription=FreeTDS driver for Microsoft SQL Server\n"
           "Driver=/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so\nUsageCount=2\n\n"_ba +
               other;
    // The name is taken by a driver that is not FreeTDS. Registering replaces it, whereas removing
    // leaves it alone, as removingLeavesAnotherDriver checks.
    QTest::newRow("another driver under the name")
        << "[SQL Server]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\nUsageCount=1\n"_ba;
}

void FreeTdsTest::registrationIsIdempotentAndCanBeUndone()
{
    QFETCH(QByteArray, before);

    const FreeTdsRegistration registration;
    if (!before.isEmpty()) {
        // The file is closed at the end of this block, so its content is written out before the
        // script runs.
        QFile file(registration.driverFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(before), before.size());
    }
    const bool keepsOther = before.contains("[Other]");

    QCOMPARE(registration.run(), 0);
    const QByteArray driver = fileBytes(registration.driverFile());
    const QByteArray settings = fileBytes(registration.settingsFile());
    QCOMPARE(driver.count("[SQL Server]"), 1);
    // Cuts out one section: the text from [SQL Server] on is split at every [, which gives an
    // empty first part and, as part 1, everything up to the next section. The UsageCount of
    // [Other] can thus not satisfy the check below.
    const QByteArray section = driver.mid(driver.indexOf("[SQL Server]")).split('[').value(1);
    QVERIFY2(section.contains("Driver=/") && section.contains("libtdsodbc.so"), driver.constData());
    QVERIFY2(section.contains("UsageCount=1\n"), driver.constData());
    QCOMPARE(driver.contains("[Other]"), keepsOther);
    QVERIFY2(settings.contains("TDS_Version=7.4"), settings.constData());
    QVERIFY2(settings.contains("\n[Security]\n"), settings.constData());
    QVERIFY2(settings.contains("\nEncrypt=yes\nCAFile=/etc/ssl/certs/ca-certificates.crt\n"
                               "TrustServerCertificate=no\n"),
             settings.constData());

    // A second run changes nothing at all.
    QCOMPARE(registration.run(), 0);
    QCOMPARE(fileBytes(registration.driverFile()), driver);
    QCOMPARE(fileBytes(registration.settingsFile()), settings);

    // Another protocol version replaces the setting, not the registration.
    QCOMPARE(registration.run({u"--tds-version"_s, u"7.1"_s}), 0);
    QCOMPARE(fileBytes(registration.driverFile()), driver);
    QVERIFY(fileBytes(registration.settingsFile()).contains("TDS_Version=7.1"));

    // An operator's own [Security] values stay through the next run.
    registration.writeSecurity({{u"Encrypt"_s, u"no"_s},
                                {u"CAFile"_s, u"/srv/our ca.pem"_s},
                                {u"TrustServerCertificate"_s, u"yes"_s}});
    // All three values differ from those the script writes by itself, so a rewritten section could
    // not pass unnoticed. The space in the path must survive as well.
    QCOMPARE(registration.run({u"--tds-version"_s, u"7.1"_s}), 0);
    const QByteArray kept = fileBytes(registration.settingsFile());
    QVERIFY2(kept.contains("\nEncrypt=no\nCAFile=/srv/our ca.pem\nTrustServerCertificate=yes\n"),
             kept.constData());
    QVERIFY(kept.contains("TDS_Version=7.1"));

    // Removing says what went, and then that nothing was left.
    QString said;
    QCOMPARE(registration.run({u"--remove"_s}, &said), 0);
    QVERIFY(!fileBytes(registration.driverFile()).contains("[SQL Server]"));
    QCOMPARE(fileBytes(registration.driverFile()).contains("[Other]"), keepsOther);
    QVERIFY(!QFile::exists(registration.settingsFile()));
    QVERIFY2(said.contains(u"removed the driver \"SQL Server\""_s), qPrintable(said));
    QVERIFY2(said.contains(u"removed "_s + registration.settingsFile()), qPrintable(said));
    // Removing twice is not an error: the exit code stays 0 and the message tells the difference.
    QCOMPARE(registration.run({u"--remove"_s}, &said), 0);
    QVERIFY2(said.contains(u"no driver \"SQL Server\" was registered"_s), qPrintable(said));
    QVERIFY2(said.contains(u"there was no "_s + registration.settingsFile()), qPrintable(said));

    // The settings file was removed just above, so its absence afterwards shows that a malformed
    // version leaves no new file behind.
    QVERIFY(registration.run({u"--tds-version"_s, u"seven"_s}) != 0);
    QVERIFY(!QFile::exists(registration.settingsFile()));
}

void FreeTdsTest::removingLeavesAnotherDriver()
{
    const FreeTdsRegistration registration;
    const QByteArray other =
        "[SQL Server]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so\nUsageCount=1\n"_ba;
    {
        QFile file(registration.driverFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(other), other.size());
    }

    QString said;
    // Removal looks at the driver behind the name and not just at the name. It leaves the file
    // unchanged, says why and still exits with 0.
    QCOMPARE(registration.run({u"--remove"_s}, &said), 0);
    QCOMPARE(fileBytes(registration.driverFile()), other);
    QVERIFY2(said.contains(u"psqlodbcw.so, not FreeTDS; left as it is"_s), qPrintable(said));
}

QTEST_MAIN(FreeTdsTest)
#include "tst_freetds.moc"
