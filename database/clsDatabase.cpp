#include "clsDatabase.h"

#include "Command.h"
#include "Connection.h"
#include "ConnectionString.h"
#include "DatabaseError.h"
#include "DriverAdvice.h"
#include "MessageBoxes.h"
#include "SettingsFile.h"

using namespace Qt::StringLiterals;

namespace morvik {

clsDatabase::clsDatabase() = default;

clsDatabase::~clsDatabase()
{
    // The command's own connection goes before the class's.
    m_cmd.reset();
    m_con.reset();
}

Recordset& clsDatabase::rstRecordSet()
{
    if (!m_rstRecordSet)
        m_rstRecordSet = std::make_shared<Recordset>();
    return *m_rstRecordSet;
}

void clsDatabase::setRstRecordSet(std::shared_ptr<Recordset> recordset)
{
    m_rstRecordSet = std::move(recordset);
}

Connection& clsDatabase::con()
{
    if (!m_con)
        m_con = std::make_shared<Connection>();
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
    if (settings)
        con().setConnectionString(composeConnectionString(*settings));
}

void clsDatabase::connection()
{
    // Settings that cannot be used (a file that does not read as settings, a value the driver
    // cannot receive) leave the connection string as it was; conopen, which reads and composes
    // them again, shows why.
    try {
        const auto settings = readSettingsFile();
        applySettings(settings ? &*settings : nullptr);
    } catch (const DatabaseError&) {
    }
}

bool clsDatabase::conopen()
{
    std::optional<ConnectionSettings> settings;
    try {
        if (con().State() != ObjectState::Closed)
            return false;
        settings = readSettingsFile();
        applySettings(settings ? &*settings : nullptr);
        con().Open();
        return true;
    } catch (const DatabaseError& error) {
        MessageBoxRequest box;
        box.text = u"Connect to fail"_s;
        box.detail =
            settings ? withoutPasswordEntry(error.message(), settings->password) : error.message();
        if (isDriverNotLoaded(error))
            box.detail += u'\n' + driverNotLoadedAdvice();
        messageBoxes().show(box);
        conclose();
        return false;
    }
}

void clsDatabase::rstRecordSetOpen()
{
    rstRecordSetclose();
    Recordset& recordset = rstRecordSet();
    recordset.setCursorType(CursorType::Static);
    recordset.setCursorLocation(CursorLocation::Client);
    recordset.setLockType(LockType::Optimistic);
    recordset.Open(cmd());
}

void clsDatabase::prepareCommand(const QString& query)
{
    conopen(); // a failure has been shown; the command then fails with the driver's error
    Command& command = cmd();
    command.setActiveConnection(con().ConnectionString());
    command.offerConnection(m_con);
    command.setCommandText(query);
    command.setCommandType(CommandType::Text);
    command.clearParameters();
}

void clsDatabase::insert_query(const QString& query)
{
    prepareCommand(query);
    cmd().Execute();
}

Integer clsDatabase::select_query(const QString& query)
{
    prepareCommand(query);
    rstRecordSetOpen();
    return narrowToInteger(rstRecordSet().RecordCount());
}

Integer clsDatabase::getID(const QString& query, Integer field, const QVariantList& boundValues)
{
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
    m_con.reset();
    m_cmd.reset();
}

void clsDatabase::rstRecordSetclose()
{
    m_rstRecordSet.reset();
}

} // namespace morvik
