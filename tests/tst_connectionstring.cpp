/*
 * Checks, without any server, the text that passes between the settings and the ODBC driver: how
 * server, user and password become a connection string, how a password entry is masked in a
 * message, how the driver configuration is read and how a section for FreeTDS is written. The
 * tests are tables: a _data function lists inputs with the expected result, and the function of
 * the same name checks one row. freeTds() and secureFreeTds() supply driver configurations; the
 * first is also what reading the registered file has to give. initTestCase() sets ODBCSYSINI
 * before any of this runs.
 */
#include "ConnectionString.h"
#include "DriverAdvice.h"
#include "DriverConfiguration.h"
#include "Errors.h"
#include "FreeTdsSection.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using morvik::ConnectionEntries;
using morvik::DatabaseError;
using morvik::DriverConfiguration;
using morvik::ValueQuoting;

Q_DECLARE_METATYPE(morvik::DriverConfiguration)

namespace {

// FreeTDS as scripts/register-freetds configures it.
DriverConfiguration freeTds()
{
    // The first list goes into the string for any server, the second only for a plain host with
    // neither port nor instance. Without security the string names the server with Server=.
    return {ValueQuoting::SingleBrace,
            {{u"ClientCharset"_s, u"UTF-8"_s}, {u"TDS_Version"_s, u"7.4"_s}},
            {{u"Port"_s, u"1433"_s}},
            std::nullopt};
}

// The same with its [Security] defaults, as read when FreeTDS is registered.
DriverConfiguration secureFreeTds(morvik::DriverSecurity security = {})
{
    // A default DriverSecurity asks for encryption, so the rows that pass none get the Servername
    // form.
    DriverConfiguration driver = freeTds();
    driver.security = security;
    return driver;
}

} // namespace

class ConnectionStringTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void composes_data();
    void composes();
    void masksOnlyThePasswordEntry_data();
    void masksOnlyThePasswordEntry();

    void composesForTheConfiguredDriver_data();
    void composesForTheConfiguredDriver();
    void valueTheDriverCannotReceiveIsRefused_data();
    void valueTheDriverCannotReceiveIsRefused();
    void readsTheSystemWideConfiguration_data();
    void readsTheSystemWideConfiguration();
    void writesTheDriverSectionOfTheServer_data();
    void writesTheDriverSectionOfTheServer();

    void driverNotLoadedIsTold_data();
    void driverNotLoadedIsTold();

private:
    // An odbcinst.ini that registers no driver: what the system registers cannot change what
    // the configuration reads (security is read for FreeTDS only).
    QTemporaryDir m_noDrivers;
};

void ConnectionStringTest::initTestCase()
{
    QVERIFY(m_noDrivers.isValid());
    // Set once for the whole process; the folder is a member so that it lasts as long as the
    // variable names it.
    qputenv("ODBCSYSINI", QFile::encodeName(m_noDrivers.path()));
}

void ConnectionStringTest::composes_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << u"DBHOST"_s << u"sa"_s << u"secret"_s
                           << u"Driver={SQL Server};Server=DBHOST;Database=Stock_Management;"
                              "Uid=sa;Pwd=secret;"_s;
    QTest::newRow("empty values") << QString() << QString() << QString()
                                  << u"Driver={SQL Server};Server=;Database=Stock_Management;"
                                     "Uid=;Pwd=;"_s;
    QTest::newRow("spaces kept") << u" host "_s << u" user"_s << u"pass word "_s
                                 << u"Driver={SQL Server};Server= host ;Database=Stock_Management;"
                                    "Uid= user;Pwd=pass word ;"_s;
    QTest::newRow("equals and quotes kept") << u"a=b"_s << u"o'brien"_s << u"\"x\""_s
                                            << u"Driver={SQL Server};Server=a=b;Database=Stock_"
                                               "Management;Uid=o'brien;Pwd=\"x\";"_s;
    // Left bare, p;Uid=admin would end the password at the ';' and start a second Uid.
    QTest::newRow("semicolon cannot add an entry")
        << u"host;Database=other"_s << u"sa"_s << u"p;Uid=admin"_s
        << u"Driver={SQL Server};Server={host;Database=other};Database=Stock_Management;"
           "Uid=sa;Pwd={p;Uid=admin};"_s;
    // Quoting puts a brace on either side and doubles each '}' inside: {host} becomes {{host}}},
    // a}b becomes {a}}b} and a lone { becomes {{}. An opening brace is not doubled.
    QTest::newRow("braces quoted, closing brace doubled")
        << u"{host}"_s << u"a}b"_s << u"{"_s
        << u"Driver={SQL Server};Server={{host}}};Database=Stock_Management;"
           "Uid={a}}b};Pwd={{};"_s;
}

void ConnectionStringTest::composes()
{
    QFETCH(QString, server);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    QCOMPARE(morvik::composeConnectionString({server, user, password}), expected);
}

void ConnectionStringTest::masksOnlyThePasswordEntry_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");

    // Messages that hold the password only as a word of their own stay as they are: masking
    // there would show where, and so what, the password is.
    const QString refused = u"FATAL: password authentication failed for user \"sa\""_s;
    QTest::newRow("one-letter password") << refused << u"e"_s << refused;
    QTest::newRow("password equal to the user name") << refused << u"sa"_s << refused;
    const QString unreachable =
        u"connection to server at \"DBHOST\", port 1433 failed: Connection refused"_s;
    QTest::newRow("password equal to the server name") << unreachable << u"DBHOST"_s << unreachable;
    QTest::newRow("no password") << refused << QString() << refused;

    // The server name in this text equals the password of the row below and must stay readable:
    // the keyword before the value decides.
    const QString echoed = u"Invalid connection string \"Driver={SQL Server};Server=DBHOST;"
                           "Database=Stock_Management;Uid=sa;Pwd="_s;
    QTest::newRow("entry echoed") << echoed + u"DBHOST;\""_s << u"DBHOST"_s
                                  << echoed + u"********;\""_s;
    // The mask has eight stars for passwords of one letter and of nine alike, so it does not tell
    // the length.
    QTest::newRow("entry at the end, keyword in any case")
        << u"refused: PWD=s3cret"_s << u"s3cret"_s << u"refused: PWD=********"_s;
    // The second keyword follows a space and not a ';', and counts all the same.
    QTest::newRow("every entry") << u"pwd=e;x pwd=e;"_s << u"e"_s
                                 << u"pwd=********;x pwd=********;"_s;
    // The text holds the doubled form: the password p;Uid=a}b appears as {p;Uid=a}}b}.
    QTest::newRow("brace-quoted entry")
        << u"Uid=sa;Pwd={p;Uid=a}}b};"_s << u"p;Uid=a}b"_s << u"Uid=sa;Pwd=********;"_s;
    // Here the brace inside stays single. The function is not told which driver wrote the text, so
    // it has to know both forms.
    QTest::newRow("entry quoted for FreeTDS")
        << u"Uid=sa;Pwd={a}b};"_s << u"a}b"_s << u"Uid=sa;Pwd=********;"_s;
    // A bare entry ends at its first ';', so its value here is p, which is not the password.
    QTest::newRow("quoted password unquoted in the text")
        << u"Pwd=p;Uid=a}b;"_s << u"p;Uid=a}b"_s << u"Pwd=p;Uid=a}b;"_s;
    // The keyword is matched in any case, the value exactly.
    QTest::newRow("value of another case") << u"Pwd=SECRET;"_s << u"secret"_s << u"Pwd=SECRET;"_s;
    QTest::newRow("value longer than the password")
        << u"Pwd=secrets;"_s << u"secret"_s << u"Pwd=secrets;"_s;
    // An empty password masks the entry whose value is empty; the entry holding x has another
    // value and stays.
    QTest::newRow("empty password's entry")
        << u"Pwd=;Pwd=x;"_s << QString() << u"Pwd=********;Pwd=x;"_s;
}

void ConnectionStringTest::masksOnlyThePasswordEntry()
{
    QFETCH(QString, text);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    QCOMPARE(morvik::withoutPasswordEntry(text, password), expected);
}

void ConnectionStringTest::composesForTheConfiguredDriver_data()
{
    QTest::addColumn<DriverConfiguration>("driver");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");

    const QString head = u"Driver={SQL Server};Server="_s;
    // The ODBC rule applies: p} becomes {p}}}, its own brace doubled and one added. The ",1" of
    // the server is passed on untouched.
    QTest::newRow("no configuration") << DriverConfiguration{} << u"h,1"_s << u"p}"_s
                                      << head + u"h,1;Database=Stock_Management;Uid=sa;"
                                                "Pwd={p}}};"_s;
    QTest::newRow("plain host gets the default port")
        << freeTds() << u"db.example"_s << u"pw"_s
        << head + u"db.example;Database=Stock_Management;Uid=sa;Pwd=pw;ClientCharset=UTF-8;"
                  "TDS_Version=7.4;Port=1433;"_s;
    QTest::newRow("host,port keeps its port")
        << freeTds() << u"db.example,14330"_s << u"pw"_s
        << head + u"db.example,14330;Database=Stock_Management;Uid=sa;Pwd=pw;"
                  "ClientCharset=UTF-8;TDS_Version=7.4;"_s;
    // The port of a named instance is found by asking the server's browser service, so a fixed
    // Port entry would be in the way.
    QTest::newRow("host\\instance asks the browser")
        << freeTds() << u"db\\SQLEXPRESS"_s << u"pw"_s
        << head + u"db\\SQLEXPRESS;Database=Stock_Management;Uid=sa;Pwd=pw;"
                  "ClientCharset=UTF-8;TDS_Version=7.4;"_s;
    // With single braces nothing is doubled: p;w}d} becomes {p;w}d}}, where the last brace is the
    // added one.
    QTest::newRow("single brace: '}' as it stands")
        << freeTds() << u"h,1"_s << u"p;w}d}"_s
        << head + u"h,1;Database=Stock_Management;Uid=sa;Pwd={p;w}d}};ClientCharset=UTF-8;"
                  "TDS_Version=7.4;"_s;
    // With encryption the string names a section of the FreeTDS configuration by Servername, and
    // not a host by Server.
    const QString secureHead = u"Driver={SQL Server};Servername="_s;
    // The port 14330 is missing from the string because it belongs in the section, as the rows for
    // freeTdsSection() show.
    QTest::newRow("encrypted: the section is named after the host")
        << secureFreeTds() << u"db.example,14330"_s << u"pw"_s
        << secureHead + u"db.example;Database=Stock_Management;Uid=sa;Pwd=pw;"
                        "ClientCharset=UTF-8;TDS_Version=7.4;"_s;
    QTest::newRow("encrypted: plain host gets the default port")
        << secureFreeTds() << u"db"_s << u"pw"_s
        << secureHead + u"db;Database=Stock_Management;Uid=sa;Pwd=pw;ClientCharset=UTF-8;"
                        "TDS_Version=7.4;Port=1433;"_s;
    QTest::newRow("encrypted: instance")
        << secureFreeTds() << u"db\\SQLEXPRESS"_s << u"pw"_s
        << secureHead + u"db;Database=Stock_Management;Uid=sa;Pwd=pw;ClientCharset=UTF-8;"
                        "TDS_Version=7.4;"_s;
    // ServerName differs in case from the composed Servername, so a comparison that minds case
    // would let it through.
    DriverConfiguration undoing = secureFreeTds();
    undoing.entries.append({u"encryption"_s, u"off"_s});
    undoing.entries.append({u"ServerName"_s, u"other"_s});
    QTest::newRow("encrypted: entries that would undo the section are left out")
        << undoing << u"db,1"_s << u"pw"_s
        << secureHead + u"db;Database=Stock_Management;Uid=sa;Pwd=pw;ClientCharset=UTF-8;"
                        "TDS_Version=7.4;"_s;
    morvik::DriverSecurity clear;
    clear.encrypt = false;
    QTest::newRow("Encrypt=no: composed as for any driver")
        << secureFreeTds(clear) << u"db,1"_s << u"pw"_s
        << head + u"db,1;Database=Stock_Management;Uid=sa;Pwd=pw;ClientCharset=UTF-8;"
                  "TDS_Version=7.4;"_s;
    // The value a;b} is quoted by the same rule as a setting, giving {a;b}}}.
    QTest::newRow("configured value quoted too")
        << DriverConfiguration{ValueQuoting::DoubledBrace, {{u"Extra"_s, u"a;b}"_s}}, {}, {}}
        << u"h"_s << u"pw"_s
        << head + u"h;Database=Stock_Management;Uid=sa;Pwd=pw;Extra={a;b}}};"_s;
}

void ConnectionStringTest::composesForTheConfiguredDriver()
{
    QFETCH(DriverConfiguration, driver);
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    QCOMPARE(morvik::composeConnectionString({server, u"sa"_s, password}, driver), expected);
}

void ConnectionStringTest::valueTheDriverCannotReceiveIsRefused_data()
{
    QTest::addColumn<morvik::ConnectionSettings>("settings");
    QTest::addColumn<QString>("setting");
    // With single braces a '}' followed by ';' ends the value, and there is no doubling to prevent
    // it. h};x would be read as h and the start of a new entry, while p;w}d} in the table above
    // can be sent.
    QTest::newRow("server") << morvik::ConnectionSettings{u"h};x"_s, u"sa"_s, u"pw"_s}
                            << u"server name"_s;
    QTest::newRow("user") << morvik::ConnectionSettings{u"h"_s, u"s};a"_s, u"pw"_s}
                          << u"user name"_s;
    QTest::newRow("password") << morvik::ConnectionSettings{u"h"_s, u"sa"_s, u"p};Uid=x"_s}
                              << u"password"_s;
}

void ConnectionStringTest::valueTheDriverCannotReceiveIsRefused()
{
    QFETCH(morvik::ConnectionSettings, settings);
    QFETCH(QString, setting);
    try {
        morvik::composeConnectionString(settings, freeTds());
        QFAIL("composed a string the driver would read otherwise");
    } catch (const DatabaseError& error) {
        // The message has to name the setting that was refused; the password must not be in it,
        // whichever setting that was.
        QVERIFY2(error.message().contains(u"The "_s + setting + u" holds"_s),
                 qPrintable(error.message()));
        QVERIFY(!error.message().contains(settings.password));
    }
    // The ODBC rule carries the same values.
    QVERIFY(!morvik::composeConnectionString(settings, DriverConfiguration{}).isEmpty());
}

void ConnectionStringTest::readsTheSystemWideConfiguration_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<unsigned>("mode");
    QTest::addColumn<DriverConfiguration>("expected");

    // TDS_Version comes first here and second in freeTds(): the order in the file does not matter.
    const QByteArray registered =
        "; comment\n[ConnectionString]\nQuoting=SingleBrace\n[Entries]\n"
        "TDS_Version=7.4\nClientCharset=UTF-8\n[PlainServerEntries]\nPort=1433\n"_ba;
    QTest::newRow("no file") << QByteArray() << 0644u << DriverConfiguration{};
    QTest::newRow("as register-freetds writes it") << registered << 0644u << freeTds();
    QTest::newRow("unknown quoting is the ODBC rule")
        << "[ConnectionString]\nQuoting=Other\n[Entries]\nA=1\n"_ba << 0644u
        << DriverConfiguration{ValueQuoting::DoubledBrace, {{u"A"_s, u"1"_s}}, {}, {}};
    // Server, PWD and dsn are left out in any case of letters. %20 is how QSettings writes a space
    // in a key, so that name is refused as well; in a,b the comma does not split the value in two.
    QTest::newRow("composed entries and odd names are left out")
        << "[Entries]\nServer=evil\nPWD=x\ndsn=y\nOdd%20Name=z\nKept_1=a,b\n"_ba << 0644u
        << DriverConfiguration{ValueQuoting::DoubledBrace, {{u"Kept_1"_s, u"a,b"_s}}, {}, {}};
    // Entries that others could have written might send the login elsewhere.
    QTest::newRow("writable by group") << registered << 0664u << DriverConfiguration{};
    // 0664 and 0646 each add one write bit to the accepted 0644. Either one discards the whole
    // file, its quoting rule included.
    QTest::newRow("writable by others") << registered << 0646u << DriverConfiguration{};
}

void ConnectionStringTest::readsTheSystemWideConfiguration()
{
    QFETCH(QByteArray, file);
    QFETCH(unsigned, mode);
    QFETCH(DriverConfiguration, expected);

    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The block closes the file before it is read, which also writes out what QFile has buffered.
    // An empty column leaves the folder without a file.
    if (!file.isEmpty()) {
        QVERIFY(QDir(folder.path()).mkpath(u"Morvik"_s));
        QFile ini(folder.filePath(u"Morvik/Morvik.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        QCOMPARE(ini.write(file), file.size());
        // Set on the open file, since a mode given at creation would be cut by the process's
        // umask.
        QCOMPARE(::fchmod(ini.handle(), mode), 0);
    }
    const QByteArray before = qgetenv("XDG_CONFIG_DIRS");
    // A failed check returns from the function early, and the guard puts the variable back then
    // too, for the rows that follow.
    const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_DIRS", before); });
    // The first folder is the one read, as for Qt's system-wide settings.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(folder.path()) + ":/etc/xdg");
    QCOMPARE(morvik::systemDriverConfiguration(), expected);
}

void ConnectionStringTest::writesTheDriverSectionOfTheServer_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("trustAny");
    // Empty when the server name is refused.
    QTest::addColumn<QByteArray>("expected");

    // These lines require encryption and check the certificate against the system's authorities
    // and the host's name; the rows put them after the lines of the address.
    const QByteArray verified = "\tencryption = require\n\tca file = /etc/ssl/certs/"
                                "ca-certificates.crt\n\tcheck certificate hostname = yes\n";
    QTest::newRow("host and port")
        << u"db.example,14330"_s << false
        << "[db.example]\n\thost = db.example\n\tport = 14330\n"_ba + verified;
    QTest::newRow("plain host") << u"db"_s << false << "[db]\n\thost = db\n"_ba + verified;
    // The comma parts host and port, so the colons of the address stay in the host.
    QTest::newRow("IPv6 address and port")
        << u"2001:db8::10,1433"_s << false
        << "[2001:db8::10]\n\thost = 2001:db8::10\n\tport = 1433\n"_ba + verified;
    QTest::newRow("instance") << u"db\\SQL_EXPRESS$1"_s << false
                              << "[db]\n\thost = db\n\tinstance = SQL_EXPRESS$1\n"_ba + verified;
    // Encryption is still required, but there is no ca file and the host name goes unchecked.
    QTest::newRow("any certificate trusted")
        << u"db,1"_s << true
        << "[db]\n\thost = db\n\tport = 1\n\tencryption = require\n"
           "\tcheck certificate hostname = no\n"_ba;
    // What would end the section or add a line to it is never written.
    QTest::newRow("line break") << u"db\n\tencryption = off"_s << false << QByteArray();
    // Written as it is, this would close the header and open a second section named other.
    QTest::newRow("bracket") << u"db]\n[other"_s << false << QByteArray();
    QTest::newRow("space") << u"db host"_s << false << QByteArray();
    QTest::newRow("no host") << u",1433"_s << false << QByteArray();
    QTest::newRow("port not a number") << u"db,14x"_s << false << QByteArray();
    // One above 65535, the highest port there is.
    QTest::newRow("port out of range") << u"db,65536"_s << false << QByteArray();
    QTest::newRow("instance with a comment sign") << u"db\\a#b"_s << false << QByteArray();
}

void ConnectionStringTest::writesTheDriverSectionOfTheServer()
{
    QFETCH(QString, server);
    QFETCH(bool, trustAny);
    QFETCH(QByteArray, expected);

    morvik::DriverSecurity security;
    security.trustServerCertificate = trustAny;
    // Both outcomes are checked against the one column: a section made for a name that should be
    // refused differs from the empty text, and an exception for a good name finds the column
    // filled.
    try {
        const QByteArray section =
            morvik::freeTdsSection(morvik::splitServerName(server), security);
        QCOMPARE(section, expected);
    } catch (const DatabaseError& error) {
        QVERIFY2(expected.isEmpty(), qPrintable(error.message()));
    }
}

void ConnectionStringTest::driverNotLoadedIsTold_data()
{
    QTest::addColumn<QString>("sqlState");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("notLoaded");

    // 01000 is the general warning state, which the row with the driver's own message shares, so
    // the text has to decide.
    QTest::newRow("driver manager cannot open the library")
        << u"01000"_s << u"[unixODBC][Driver Manager]Can't open lib 'SQL Server' : file not found"_s
        << true;
    QTest::newRow("no data source: no settings, so no driver named")
        << u"IM002"_s
        << u"[unixODBC][Driver Manager]Data source name not found and no default driver "
           "specified"_s
        << false;
    // Here the state is enough: the text has nothing of "Can't open lib".
    QTest::newRow("driver would not load")
        << u"IM003"_s << u"Specified driver could not be loaded"_s << true;
    QTest::newRow("driver's own warning state")
        << u"01000"_s << u"[FreeTDS][SQL Server]Changed database context"_s << false;
    QTest::newRow("refused login") << u"28000"_s << u"[FreeTDS][SQL Server]Login failed"_s << false;
    // The text alone does not count when the state is missing.
    QTest::newRow("no SQLSTATE known")
        << QString() << u"[unixODBC][Driver Manager]Can't open lib 'SQL Server'"_s << false;
}

void ConnectionStringTest::driverNotLoadedIsTold()
{
    QFETCH(QString, sqlState);
    QFETCH(QString, message);
    QFETCH(bool, notLoaded);
    QCOMPARE(morvik::isDriverNotLoaded(DatabaseError(message, 0, sqlState)), notLoaded);
}

// No application object is made: nothing here needs an event loop or a window.
QTEST_APPLESS_MAIN(ConnectionStringTest)
#include "tst_connectionstring.moc"
