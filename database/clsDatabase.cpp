#include "clsDatabase.h"

#include "Command.h"
#include "Connection.h"
#include "ConnectionString.h"
#include "DatabaseWorker.h"
#include "DriverAdvice.h"
#include "Errors.h"
#include "MessageBoxes.h"
#include "SecureLogin.h"
#include "SettingsFile.h"
#include "TextForm.h"
#include "WaitTexts.h"

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

// What the driver works on during one call, owned by the call's job.
struct DriverWork {
    std::unique_ptr<Connection> con;
    std::unique_ptr<Command> cmd; // declared after the connection: it goes first
    Recordset recordset;
    QStringList texts; // of one column of the recordset, for a job that makes them
};

} // namespace

DatabaseError busyError()
{
    return DatabaseError(u"The database is busy with another request."_s, {}, u"HY010"_s);
}

clsDatabase::clsDatabase() = default;

clsDatabase::~clsDatabase()
{
    // The command's statement goes before the connection it runs over.
    m_cmd.reset();
    m_con.reset();
}

Recordset& clsDatabase::rstRecordSet()
{
    requireIdle();
    if (!m_rstRecordSet)
        m_rstRecordSet = std::make_shared<Recordset>();
    return *m_rstRecordSet;
}

void clsDatabase::setRstRecordSet(std::shared_ptr<Recordset> recordset)
{
    requireIdle();
    m_rstRecordSet = std::move(recordset);
}

void clsDatabase::requireIdle() const
{
    if (m_waiting)
        throw busyError();
}

Connection& clsDatabase::con()
{
    if (!m_con)
        m_con = std::make_unique<Connection>();
    return *m_con;
}

Command& clsDatabase::cmd()
{
    if (!m_cmd)
        m_cmd = std::make_unique<Command>();
    return *m_cmd;
}

void clsDatabase::applySettings(const ConnectionSettings* settings)
{
    if (!settings)
        return;
    con().setConnectionString(composeConnectionString(*settings));
    m_password = settings->password;
}

void clsDatabase::connection()
{
    requireIdle();
    // Settings that cannot be used (a file that does not read as settings, a value the driver
    // cannot receive) leave the connection string as it was; conopen, which reads and composes
    // them again, shows why.
    try {
        const auto settings = readSettingsFile();
        applySettings(settings ? &*settings : nullptr);
    } catch (const Failure&) {
    }
}

bool clsDatabase::conopen()
{
    // A cancel by the operator is no Failure: it passes, with nothing to report.
    requireIdle();
    try {
        return openOrReport();
    } catch (const Failure&) {
        return false; // shown and released by openOrReport
    }
}

template <class Work>
void clsDatabase::onWorker(const QString& progressText, std::chrono::seconds timeout, Work work,
                           Recordset* recordset, QStringList* texts)
{
    DriverWork state{std::move(m_con), std::move(m_cmd), {}, {}};
    if (recordset)
        state.recordset = std::move(*recordset);
    // Whatever comes back is this instance's again; an abandoned call leaves them empty. Until
    // then other calls are refused: `recordset` and the members stay as this call left them.
    m_waiting = true;
    const struct Restore {
        clsDatabase& db;
        DriverWork& state;
        Recordset* recordset;
        QStringList* texts;
        ~Restore()
        {
            db.m_waiting = false;
            db.m_con = std::move(state.con);
            db.m_cmd = std::move(state.cmd);
            if (recordset)
                *recordset = std::move(state.recordset);
            if (texts)
                *texts = std::move(state.texts);
        }
    } restore{*this, state, recordset, texts};
    try {
        runWaiting(
            state, std::move(work),
            [](DriverWork& running) {
                if (running.cmd)
                    running.cmd->Cancel();
            },
            Wait{progressText, DatabaseTimeouts::bound(timeout)});
    } catch (const DatabaseError& error) {
        // A driver may echo the connection string; its password entry never reaches a caller.
        throw DatabaseError(withoutPasswordEntry(error.message(), m_password), error.nativeCode(),
                            error.sqlState());
    }
}

bool clsDatabase::openOrReport()
{
    std::optional<ConnectionSettings> settings;
    try {
        if (con().State() != ObjectState::Closed)
            return false;
        alertWorker(); // it wakes while the files are read
        settings = readSettingsFile();
        const DriverConfiguration driver = systemDriverConfiguration();
        std::optional<LoginSecurity> security;
        if (settings) {
            con().setConnectionString(composeConnectionString(*settings, driver));
            m_password = settings->password;
            security = loginSecurity(*settings, driver);
        }
        m_timeouts = readDatabaseTimeouts();
        con().setConnectionTimeout(int(m_timeouts.login.count()));
        const std::chrono::milliseconds patience = m_timeouts.login;
        onWorker(connectingText(settings ? settings->server : QString()), m_timeouts.login,
                 [security, patience](DriverWork& work) {
                     openConnection(*work.con, security, patience);
                 });
        return true;
    } catch (const CancelledError&) {
        conclose();
        throw;
    } catch (const Failure& error) {
        MessageBoxRequest box;
        box.text = u"Connect to fail"_s;
        box.detail = error.message();
        if (const auto* refusal = dynamic_cast<const DatabaseError*>(&error);
            refusal && isDriverNotLoaded(*refusal))
            box.detail += u'\n' + driverNotLoadedAdvice();
        messageBoxes().show(box);
        conclose();
        throw;
    }
}

Recordset& clsDatabase::freshRecordSet()
{
    requireIdle();
    rstRecordSetclose();
    Recordset& recordset = rstRecordSet();
    recordset.setCursorType(CursorType::Static);
    recordset.setCursorLocation(CursorLocation::Client);
    recordset.setLockType(LockType::Optimistic);
    cmd();
    return recordset;
}

void clsDatabase::rstRecordSetOpen()
{
    Recordset& recordset = freshRecordSet();
    onWorker(
        waitingText(), m_timeouts.query, [](DriverWork& work) { work.recordset.Open(*work.cmd); },
        &recordset);
}

QStringList clsDatabase::openRecordSetWithTexts(Integer field)
{
    Recordset& recordset = freshRecordSet();
    QStringList texts;
    // The texts are made where the values were just read: this thread then moves them on
    // without touching each one.
    onWorker(
        waitingText(), m_timeouts.query,
        [field](DriverWork& work) {
            Recordset& result = work.recordset;
            result.Open(*work.cmd);
            if (!result.Eof() && field >= 0 && field < result.Fields().Count())
                work.texts = columnTexts(result.Column(field));
        },
        &recordset, &texts);
    return texts;
}

void clsDatabase::prepareCommand(const QString& query)
{
    // A failure has been shown; the query then fails with the reason, and no second login is
    // tried on the released connection's empty string.
    openOrReport();
    Command& command = cmd();
    command.setActiveConnection(&con());
    command.setCommandText(query);
    command.setCommandType(CommandType::Text);
    command.setCommandTimeout(int(m_timeouts.query.count()));
    command.clearParameters();
}

void clsDatabase::insert_query(const QString& query)
{
    requireIdle();
    prepareCommand(query);
    onWorker(waitingText(), m_timeouts.query, [](DriverWork& work) { work.cmd->Execute(); });
}

Integer clsDatabase::select_query(const QString& query)
{
    requireIdle();
    prepareCommand(query);
    rstRecordSetOpen();
    return narrowToInteger(rstRecordSet().RecordCount());
}

Integer clsDatabase::getID(const QString& query, Integer field, const QVariantList& boundValues)
{
    requireIdle();
    prepareCommand(query);
    for (const QVariant& value : boundValues)
        cmd().appendParameter(value);
    rstRecordSetOpen();

    Recordset& recordset = rstRecordSet();
    Integer result = 0;
    if (recordset.Eof())
        return result;
    recordset.MoveFirst();
    do {
        // Every row's value is converted, so a bad value in any row fails the call.
        result = toInteger(recordset.Fields().Item(field).Value());
        recordset.MoveNext();
    } while (!recordset.Eof());
    return result;
}

void clsDatabase::conclose()
{
    requireIdle();
    m_con.reset(); // ends the command's statement with it
    m_cmd.reset();
}

void clsDatabase::rstRecordSetclose()
{
    requireIdle();
    m_rstRecordSet.reset();
}

} // namespace morvik
