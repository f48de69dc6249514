// Encrypted logins through the real FreeTDS driver, registered by scripts/register-freetds,
// against a TDS test server that answers PRELOGIN with each encryption and presents each kind
// of certificate: the driver's own check decides whether the login is sent, a refusal says
// why on "Connect to fail", and the password never crosses the wire in the clear unless the
// operator turned encryption off.
#include "ConnectionSettings.h"
#include "Errors.h"
#include "FileBytes.h"
#include "FreeTdsRegistration.h"
#include "FreeTdsSection.h"
#include "SetupScreenFixture.h"
#include "TdsTestServer.h"
#include "TemporaryUserFiles.h"
#include "TestCertificates.h"

#include <QApplication>
#include <QFileInfo>
#include <QTest>

#include <chrono>

#include <sys/stat.h>

#include <memory>

using namespace Qt::StringLiterals;
using morvik::test::FreeTdsRegistration;
using morvik::test::SetupScreenFixture;
using morvik::test::TdsTestServer;
using morvik::test::TemporaryUserFiles;
using morvik::test::TestCertificates;
namespace tds = morvik::test::tds;

using SecurityValues = QList<QPair<QString, QString>>;
// Lets a row's cell hold a Kind: addColumn and QFETCH store and fetch cells by metatype. The macro
// specialises a Qt template, so it stands outside every namespace.
Q_DECLARE_METATYPE(TestCertificates::Kind)

namespace {

// The message boxes' texts, compared whole and in order, so they must match the application letter
// for letter, its spelling included. A refusal shows connectFailed first and testFailed second.
const QString connected = u"Connect to successfuly"_s;
const QString connectFailed = u"Connect to fail"_s;
const QString testFailed = u"Connection fail"_s;
const QString password = u"Tr0ub4dor&3"_s;

// Compared as the start of the first box's detail, since the driver's own message is in there too.
// notTrusted, otherHost and expired also demand advice naming CAFile and Morvik.ini; with the
// other two the detail must not name both.
const QString cannotEncrypt = u"The server cannot encrypt the connection."_s;
const QString notTrusted = u"The server's certificate is not trusted."_s;
const QString otherHost = u"The server's certificate is for another host name."_s;
const QString expired = u"The server's certificate has expired."_s;
const QString unknown = u"The connection could not be encrypted and verified."_s;

// The [Security] section as register-freetds writes it, except that it trusts the run's own
// authority instead of the system's store (which a test may not change).
SecurityValues defaults()
{
    return {{u"Encrypt"_s, u"yes"_s},
            {u"CAFile"_s, TestCertificates::forThisRun().caFile()},
            {u"TrustServerCertificate"_s, u"no"_s}};
}

// Changes one of the three default settings and keeps the rest: with Encrypt and "no", CAFile and
// TrustServerCertificate stay as they were. A key that defaults() does not hold changes nothing,
// so a misspelt one would leave the row testing the defaults.
SecurityValues with(const QString& key, const QString& value)
{
    SecurityValues values = defaults();
    for (auto& [name, old] : values) {
        if (name == key)
            old = value;
    }
    return values;
}

// The permission bits, or 0 when the file cannot be examined, which fails a comparison with 0600
// or 0700. The mask drops the file type and keeps the set-id and sticky bits: a regular file's
// 0100600 becomes 0600.
unsigned modeOf(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777u;
}

} // namespace

// The driver is registered once for the run. The login tests then rewrite the [Security] section,
// start a server and log in through the setup screen, and judge the result from both ends: the
// boxes shown and what the server received.
class FreeTdsSecurityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void loginFollowsTheSecurityChoices_data();
    void loginFollowsTheSecurityChoices();
    void unknownSettingIsRefusedBeforeConnecting_data();
    void unknownSettingIsRefusedBeforeConnecting();
    void certificateIsCheckedOnEveryConnection();
    void driverFileIsPrivateAndHeldForOneLogin();

private:
    std::unique_ptr<TemporaryUserFiles> m_files;
    std::unique_ptr<FreeTdsRegistration> m_registration;
    std::unique_ptr<SetupScreenFixture> m_screen;
};

void FreeTdsSecurityTest::initTestCase()
{
    m_files = std::make_unique<TemporaryUserFiles>();
    morvik::useFreeTdsConfigurationFile();
    try {
        // Called for its effect: if the certificates cannot be made, the exception ends here as a
        // failure with its text, not in a data function that has no try block.
        TestCertificates::forThisRun();
        m_registration = std::make_unique<FreeTdsRegistration>();
        QCOMPARE(m_registration->run(), 0);
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
    m_registration->useForThisProcess();
}

void FreeTdsSecurityTest::init()
{
    m_screen = std::make_unique<SetupScreenFixture>();
}

void FreeTdsSecurityTest::cleanup()
{
    m_screen.reset();
}

void FreeTdsSecurityTest::loginFollowsTheSecurityChoices_data()
{
    QTest::addColumn<SecurityValues>("security");
    // An int column, though the server is given a quint8: a cell's type must match its column's
    // exactly, hence int{...} in the rows and the cast in the test.
    QTest::addColumn<int>("answer");
    QTest::addColumn<TestCertificates::Kind>("certificate");
    QTest::addColumn<QString>("host");
    // Empty when the login goes through, else the first line of "Connect to fail".
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("passwordInClear");

    using Kind = TestCertificates::Kind;
    // What the driver refuses: no LOGIN7 leaves the machine.
    QTest::newRow("server cannot encrypt") << defaults() << int{tds::EncryptNotSup} << Kind::Trusted
                                           << u"127.0.0.1"_s << cannotEncrypt << false;
    QTest::newRow("self-signed certificate")
        << defaults() << int{tds::EncryptOn} << Kind::SelfSigned << u"localhost"_s << notTrusted
        << false;
    QTest::newRow("certificate of an unknown authority")
        << defaults() << int{tds::EncryptReq} << Kind::UntrustedCa << u"127.0.0.1"_s << notTrusted
        << false;
    QTest::newRow("another host's certificate")
        << defaults() << int{tds::EncryptOn} << Kind::OtherHost << u"localhost"_s << otherHost
        << false;
    QTest::newRow("another host's certificate, address typed")
        << defaults() << int{tds::EncryptOn} << Kind::OtherHost << u"::1"_s << otherHost << false;
    QTest::newRow("expired certificate")
        << defaults() << int{tds::EncryptOn} << Kind::Expired << u"127.0.0.1"_s << expired << false;
    QTest::newRow("the system's store does not hold the run's authority")
        << with(u"CAFile"_s, u"/etc/ssl/certs/ca-certificates.crt"_s) << int{tds::EncryptOn}
        << Kind::Trusted << u"localhost"_s << notTrusted << false;
    // A file that holds no certificate at all: the driver cannot verify, nor can the diagnosis.
    QTest::newRow("CAFile holds no certificate")
        << with(u"CAFile"_s, QCoreApplication::applicationFilePath()) << int{tds::EncryptOn}
        << Kind::Trusted << u"localhost"_s << unknown << false;
    // TrustServerCertificate=yes waives the check of the certificate and not the encryption, so a
    // server without TLS is still refused.
    QTest::newRow("trusting any certificate still needs encryption")
        << with(u"TrustServerCertificate"_s, u"yes"_s) << int{tds::EncryptNotSup} << Kind::Trusted
        << u"localhost"_s << cannotEncrypt << false;

    // What goes through: the whole login inside TLS.
    QTest::newRow("default, trusted certificate, by name")
        << defaults() << int{tds::EncryptOn} << Kind::Trusted << u"localhost"_s << QString()
        << false;
    QTest::newRow("default, trusted certificate, IPv4 address")
        << defaults() << int{tds::EncryptOn} << Kind::Trusted << u"127.0.0.1"_s << QString()
        << false;
    QTest::newRow("default, trusted certificate, IPv6 address")
        << defaults() << int{tds::EncryptOn} << Kind::Trusted << u"::1"_s << QString() << false;
    QTest::newRow("server that requires encryption")
        << defaults() << int{tds::EncryptReq} << Kind::Trusted << u"localhost"_s << QString()
        << false;
    // The session goes back to plain text after the login; the password stays protected.
    QTest::newRow("server that encrypts the login only")
        << defaults() << int{tds::EncryptOff} << Kind::Trusted << u"localhost"_s << QString()
        << false;
    // The same kind of certificate as in the refused self-signed row; what differs is that CAFile
    // now names it.
    QTest::newRow("the server's own certificate in CAFile")
        << with(u"CAFile"_s, TestCertificates::forThisRun().selfSignedFile()) << int{tds::EncryptOn}
        << Kind::SelfSigned << u"localhost"_s << QString() << false;
    QTest::newRow("TrustServerCertificate=yes accepts an unknown authority")
        << with(u"TrustServerCertificate"_s, u"yes"_s) << int{tds::EncryptOn} << Kind::UntrustedCa
        << u"localhost"_s << QString() << false;
    QTest::newRow("TrustServerCertificate=yes accepts another host's")
        << with(u"TrustServerCertificate"_s, u"yes"_s) << int{tds::EncryptOn} << Kind::OtherHost
        << u"localhost"_s << QString() << false;
    // The operator's explicit opt-out: the password crosses the network readable.
    QTest::newRow("Encrypt=no against a server that cannot encrypt")
        << with(u"Encrypt"_s, u"no"_s) << int{tds::EncryptNotSup} << Kind::Trusted << u"127.0.0.1"_s
        << QString() << true;
}

// The password check on the wire comes before the branch and so covers refused logins too. An
// empty reason then demands exactly one login at the server; any other reason demands the two
// failure boxes and no login.
void FreeTdsSecurityTest::loginFollowsTheSecurityChoices()
{
    QFETCH(SecurityValues, security);
    QFETCH(int, answer);
    QFETCH(TestCertificates::Kind, certificate);
    QFETCH(QString, host);
    QFETCH(QString, reason);
    QFETCH(bool, passwordInClear);

    m_registration->writeSecurity(security);
    TdsTestServer server(TdsTestServer::Answer::Accept, host == u"::1"_s ? host : u"127.0.0.1"_s);
    server.setEncryption(static_cast<quint8>(answer),
                         TestCertificates::forThisRun().server(certificate));
    m_screen->test({host + u',' + QString::number(server.port()), u"clerk"_s, password});

    const QByteArray wire = server.receivedBytes();
    // LOGIN7 carries the password scrambled and not as text, so a search for the plain characters
    // would find nothing even in an unencrypted login. The scrambling is reversible, which is why
    // finding these bytes counts as the password in clear.
    QCOMPARE(wire.contains(tds::obfuscatedPassword(password)), passwordInClear);
    if (reason.isEmpty()) {
        QCOMPARE(m_screen->boxes.texts(), QStringList{connected});
        QCOMPARE(server.logins().size(), 1);
        const tds::LoginRecord login = server.logins().first();
        QCOMPARE(login.password, password);
        QCOMPARE(login.insideTls, !passwordInClear);
        // Not even the database's name is readable on the wire when the login was encrypted.
        QCOMPARE(wire.contains(tds::ucs2(u"Stock_Management"_s)), passwordInClear);
        return;
    }
    QCOMPARE(m_screen->boxes.texts(), (QStringList{connectFailed, testFailed}));
    const QString detail = m_screen->boxes.shown.first().detail;
    QVERIFY2(detail.startsWith(reason), qPrintable(detail));
    const bool certificateRefused =
        reason == notTrusted || reason == otherHost || reason == expired;
    // Holds when both names appear for a refused certificate, and when at least one of them is
    // missing for the other reasons, where changing CAFile is not the advice to give.
    QCOMPARE(detail.contains(u"CAFile"_s) && detail.contains(u"Morvik.ini"_s), certificateRefused);
    // The driver's own words follow.
    QVERIFY2(detail.contains(u"[FreeTDS]"_s), qPrintable(detail));
    QVERIFY2(!detail.contains(password), qPrintable(detail));
    QVERIFY(server.logins().isEmpty());
    QCOMPARE(m_screen->loginShown, 0);
}

// Values that look plausible but are not accepted, such as "0" for Encrypt, "true" instead of yes,
// or a relative path. The second column names the setting the message has to mention.
void FreeTdsSecurityTest::unknownSettingIsRefusedBeforeConnecting_data()
{
    QTest::addColumn<SecurityValues>("security");
    QTest::addColumn<QString>("setting");

    QTest::newRow("Encrypt") << with(u"Encrypt"_s, u"maybe"_s) << u"Encrypt"_s;
    QTest::newRow("Encrypt as a number") << with(u"Encrypt"_s, u"0"_s) << u"Encrypt"_s;
    QTest::newRow("TrustServerCertificate")
        << with(u"TrustServerCertificate"_s, u"true"_s) << u"TrustServerCertificate"_s;
    QTest::newRow("CAFile not an absolute path")
        << with(u"CAFile"_s, u"certs/ca.pem"_s) << u"CAFile"_s;
    QTest::newRow("CAFile missing") << with(u"CAFile"_s, u"/nonexistent/ca.pem"_s) << u"CAFile"_s;
}

// A setting that cannot be understood must stop the login and not fall back to another choice. The
// server offers no encryption and accepts logins, so a fallback to plain text would leave bytes to
// be seen.
void FreeTdsSecurityTest::unknownSettingIsRefusedBeforeConnecting()
{
    QFETCH(SecurityValues, security);
    QFETCH(QString, setting);

    m_registration->writeSecurity(security);
    TdsTestServer server(TdsTestServer::Answer::Accept);
    server.setEncryption(tds::EncryptNotSup);
    m_screen->test({u"127.0.0.1,"_s + QString::number(server.port()), u"clerk"_s, password});

    QCOMPARE(m_screen->boxes.texts(), (QStringList{connectFailed, testFailed}));
    const QString detail = m_screen->boxes.shown.first().detail;
    QVERIFY2(detail.contains(setting) && detail.contains(u"Morvik.ini"_s), qPrintable(detail));
    // Stronger than an empty logins(): a bare PRELOGIN would already leave bytes here.
    QVERIFY2(server.receivedBytes().isEmpty(), "a login was tried with a weaker choice");
}

// Two logins with equal settings, between which the server's certificate changes from a trusted
// one to one of an unknown authority. The second must fail, which shows that a passed check is not
// remembered for the server name.
void FreeTdsSecurityTest::certificateIsCheckedOnEveryConnection()
{
    m_registration->writeSecurity(defaults());
    TdsTestServer server(TdsTestServer::Answer::Accept);
    const auto& certificates = TestCertificates::forThisRun();
    server.setEncryption(tds::EncryptOn, certificates.server(TestCertificates::Kind::Trusted));
    const morvik::ConnectionSettings settings{u"localhost,"_s + QString::number(server.port()),
                                              u"clerk"_s, password};
    m_screen->test(settings);
    QCOMPARE(m_screen->boxes.texts(), QStringList{connected});
    QCOMPARE(server.logins().size(), 1);

    // The same server name now presents another certificate.
    server.setEncryption(tds::EncryptOn, certificates.server(TestCertificates::Kind::UntrustedCa));
    // Assigning alone would build the new screen before destroying the old one.
    m_screen.reset(); // its message boxes go before the next screen's come
    m_screen = std::make_unique<SetupScreenFixture>();
    m_screen->test(settings);
    QCOMPARE(m_screen->boxes.texts(), (QStringList{connectFailed, testFailed}));
    QVERIFY2(m_screen->boxes.shown.first().detail.startsWith(notTrusted),
             qPrintable(m_screen->boxes.shown.first().detail));
    // Still the one login from the first half; the second was stopped before it was sent.
    QCOMPARE(server.logins().size(), 1);
}

// While one FreeTdsConfiguration lives, the file is its own; another waits as long as its second
// argument allows, then throws. Destroying the holder lets the next one in.
void FreeTdsSecurityTest::driverFileIsPrivateAndHeldForOneLogin()
{
    using namespace std::chrono_literals;
    // Set once, at the start, beside the run's own Morvik.ini.
    const QString file = qEnvironmentVariable("FREETDSCONF");
    QVERIFY2(file.startsWith(m_files->folder() + u'/'), qPrintable(file));
    {
        const morvik::FreeTdsConfiguration first("[a]\n", 1s);
        QCOMPARE(morvik::test::fileBytes(file), "[a]\n"_ba);
        QCOMPARE(modeOf(file), 0600u);
        QCOMPARE(modeOf(QFileInfo(file).path()), 0700u);
        // Another login waits for the file, and gives up at the end of its patience.
        QVERIFY_THROWS_EXCEPTION(morvik::DatabaseError,
                                 morvik::FreeTdsConfiguration("[b]\n", 100ms));
        // The login that gave up must not have written its own text over the holder's.
        QCOMPARE(morvik::test::fileBytes(file), "[a]\n"_ba);
    }
    // The same arguments as those that threw above, so what makes the difference is that the first
    // holder is gone.
    const morvik::FreeTdsConfiguration next("[b]\n", 100ms);
    QCOMPARE(morvik::test::fileBytes(file), "[b]\n"_ba);
}

QTEST_MAIN(FreeTdsSecurityTest)
#include "tst_freetdssecurity.moc"
