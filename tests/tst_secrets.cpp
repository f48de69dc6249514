/*
 * Checks that passwords stay out of what the operator sees and what the process logs. One
 * data-driven test plays eight scenarios from the setup screen on, then searches the recorded
 * message boxes and the captured log lines for the passwords, typed or stored, and looks at the
 * permissions of the files left behind. The other tests cover the process's core dump settings and
 * the warning given when TDSDUMP is set.
 */
#include "CoreDumps.h"
#include "DriverDumpWarning.h"
#include "PortOverride.h"
#include "RecordingMessageBoxes.h"
#include "ScreenFlow.h"
#include "SetupScreenFixture.h"
#include "TemporarySystemFolder.h"
#include "TemporaryUserFiles.h"
#include "TestServer.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <optional>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using morvik::ConnectionSettings;
using morvik::ScreenFlow;
using morvik::test::PortOverride;
using morvik::test::RecordingMessageBoxes;
using morvik::test::TemporarySystemFolder;
using morvik::test::TemporaryUserFiles;
using morvik::test::unusedPort;

namespace {

// Both are spelled so that no message holds them by chance: a hit in a box or a log line means
// that the password got there.
const QString typedLoginPassword = u"L0gin-S3cret-typed"_s;
const QString wrongDatabasePassword = u"Wr0ng-db-S3cret-typed"_s;

// What the operator does, from the setup screen on.
enum class Scenario {
    SetupSucceeds,
    SetupWrongPassword,
    SetupNothingListens,
    SetupCannotSave,
    // The order counts: the test takes this value and those after it as login scenarios, so a new
    // setup scenario belongs above it.
    LoginSucceeds,
    LoginWrongPassword,
    LoginConnectionFails,
    LoginLookupFails,
};

// Every line the process logs while it lives.
class LogCapture {
public:
    // A message handler is a plain function pointer and its lambda can capture nothing, so it
    // finds the list through the static s_lines. Only one capture may therefore exist at a time.
    LogCapture()
    {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&,
                                               const QString& line) { s_lines->append(line); });
    }
    ~LogCapture()
    {
        // The former handler comes back before s_lines is cleared, otherwise a line logged in
        // between would be appended through a null pointer.
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    // A copy would put the former handler back and clear s_lines when it went, while the first
    // capture was still in use.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return m_lines; }

private:
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// Lets QTest carry the enum in a data column. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Scenario)

class SecretsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void noSecretReachesTheOperatorOrTheLog_data();
    void noSecretReachesTheOperatorOrTheLog();
    void theApplicationLeavesNoCoreDump();
    void driverDumpIsWarnedOf_data();
    void driverDumpIsWarnedOf();
};

void SecretsTest::initTestCase()
{
    try {
        morvik::test::testServer();
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
}

void SecretsTest::noSecretReachesTheOperatorOrTheLog_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<bool>("reasonShown"); // a box carries the driver's or the system's reason

    QTest::newRow("setup succeeds") << Scenario::SetupSucceeds << false;
    QTest::newRow("setup with a wrong password") << Scenario::SetupWrongPassword << true;
    QTest::newRow("setup with nothing listening") << Scenario::SetupNothingListens << true;
    QTest::newRow("setup cannot save") << Scenario::SetupCannotSave << true;
    QTest::newRow("login succeeds") << Scenario::LoginSucceeds << false;
    // The wrong password is the one for the login dialog, not the database's. The database answers
    // as usual, so there is no driver's reason to show.
    QTest::newRow("login with a wrong password") << Scenario::LoginWrongPassword << false;
    QTest::newRow("login cannot connect") << Scenario::LoginConnectionFails << true;
    QTest::newRow("login lookup fails") << Scenario::LoginLookupFails << true;
}

void SecretsTest::noSecretReachesTheOperatorOrTheLog()
{
    QFETCH(Scenario, scenario);
    QFETCH(bool, reasonShown);

    morvik::test::ScreenSurroundings screen;
    const TemporaryUserFiles& files = screen.files();
    const RecordingMessageBoxes& boxes = screen.boxes;
    // Made before the flow and so destroyed after it: what the screens log while being built or
    // unloaded is also captured.
    const LogCapture log;
    ScreenFlow flow([] {});
    // A failed check returns from the function at once. The guard still unloads the screens then,
    // and does so before `flow` is destroyed.
    const auto unload = qScopeGuard([&] { flow.unloadAll(); });

    const morvik::test::TestServer& server = morvik::test::testServer();
    // The role whose password holds ';', '{' and '}' may not read tbl_user.
    ConnectionSettings typed =
        scenario == Scenario::LoginLookupFails
            ? ConnectionSettings{server.host, server.quotedUser, server.quotedPassword}
            : morvik::test::workingSettings();
    if (scenario == Scenario::SetupWrongPassword)
        typed.password = wrongDatabasePassword;
    // A folder at the settings file's path makes saving fail whoever runs the test, where missing
    // write permission would not stop root.
    if (scenario == Scenario::SetupCannotSave)
        QVERIFY(QDir().mkpath(files.settingsFile()));

    flow.start();
    morvik::DatabaseForm& setup = flow.frmDatabase();
    setup.txtusername()->setText(typed.user);
    setup.txtpassword()->setText(typed.password);
    {
        // An optional, so that the override exists only in the one scenario and ends with the
        // block.
        std::optional<PortOverride> nothingListens;
        if (scenario == Scenario::SetupNothingListens)
            nothingListens.emplace(unusedPort);
        setup.btntest_Click();
    }

    const bool onLogin = scenario >= Scenario::LoginSucceeds;
    // After a successful setup the login dialog is loaded too, though that scenario goes no
    // further.
    QCOMPARE(flow.frmLogin().isLoaded(), onLogin || scenario == Scenario::SetupSucceeds);
    if (onLogin) {
        morvik::LoginForm& login = flow.frmLogin();
        login.txtPassword()->setText(scenario == Scenario::LoginSucceeds ? u"secret"_s
                                                                         : typedLoginPassword);
        std::optional<PortOverride> nothingListens;
        if (scenario == Scenario::LoginConnectionFails)
            nothingListens.emplace(unusedPort);
        login.cmdOK_Click();
    }

    // Passwords that the scenario did not use are searched for as well, which does no harm. "Pwd="
    // catches a connection string shown in any form.
    QStringList secrets{typed.password,  typedLoginPassword,    wrongDatabasePassword,
                        server.password, server.quotedPassword, u"Pwd="_s};
    const QList<QByteArray> lines = files.settingsBytes().split('\n');
    // The third line holds the sealed password. Empty contents split into a single element, so
    // scenarios that saved nothing are passed over here.
    if (lines.size() > 2) {
        const QString sealedPassword = QString::fromLatin1(lines.at(2)).trimmed();
        // Every text contains the empty string, and a very short one could turn up by chance, so
        // the length is checked before it joins the search.
        QVERIFY(sealedPassword.size() > 20);
        secrets.append(sealedPassword);
    }
    bool anyReason = false;
    for (const morvik::MessageBoxRequest& box : boxes.shown) {
        anyReason = anyReason || !box.detail.isEmpty();
        for (const QString& secret : secrets) {
            for (const QString& shown : {box.text, box.detail, box.caption})
                QVERIFY2(!shown.contains(secret), qPrintable(shown));
        }
    }
    // Shows that the scenario took its intended course. Where a reason is expected, there was a
    // detail text to search.
    QCOMPARE(anyReason, reasonShown);
    for (const QString& line : log.lines()) {
        for (const QString& secret : secrets)
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }

    // Whatever holds a password, sealed or not, is for its owner alone.
    QDirIterator entries(files.folder(), QDir::Files | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        // No permission bit may be set for group or others: 0600 & 077 is 0 and passes, 0640 & 077
        // is 040 and fails.
        QVERIFY2((status.st_mode & 077) == 0, qPrintable(path));
    }
}

// preventCoreDumps changes the test process itself and is not undone, so the tests that run after
// this one keep these settings.
void SecretsTest::theApplicationLeavesNoCoreDump()
{
    morvik::preventCoreDumps();

    rlimit limit{};
    // The structure starts zeroed and would pass the next check unread, so the call's own result
    // is checked first. On Linux the size limit does not stop a dump piped to a handler, which is
    // why the dumpable flag is checked as well.
    QCOMPARE(::getrlimit(RLIMIT_CORE, &limit), 0);
    QCOMPARE(limit.rlim_cur, rlim_t{0});
    QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

void SecretsTest::driverDumpIsWarnedOf_data()
{
    QTest::addColumn<QVariant>("dump"); // TDSDUMP's value; none: not set
    QTest::addColumn<QString>("warning");

    const QString holds = u": FreeTDS's dump will hold the passwords typed into the login "
                          "dialog and the stored passwords of the users looked up."_s;
    QTest::newRow("not set") << QVariant() << QString();
    QTest::newRow("a file") << QVariant(u"/tmp/freetds.log"_s)
                            << u"Warning: TDSDUMP is set (/tmp/freetds.log)"_s + holds;
    QTest::newRow("empty: FreeTDS's own file")
        << QVariant(QString(u""_s)) << u"Warning: TDSDUMP is set"_s + holds;
}

void SecretsTest::driverDumpIsWarnedOf()
{
    QFETCH(QVariant, dump);
    QFETCH(QString, warning);
    // Starts with no variables, so a TDSDUMP set on the machine that runs the test has no
    // influence.
    QProcessEnvironment environment;
    environment.insert(u"PATH"_s, u"/usr/bin"_s);
    // An invalid variant means that the variable is absent, which is not the same as being set
    // without a value.
    if (dump.isValid())
        environment.insert(u"TDSDUMP"_s, dump.toString());
    QCOMPARE(morvik::driverDumpWarning(environment), warning);
}

QTEST_MAIN(SecretsTest)
#include "tst_secrets.moc"
