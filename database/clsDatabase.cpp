#include "clsDatabase.h"

#include "Command.h"
#include "Connection.h"
#include "ConnectionString.h"
#include "DatabaseError.h"
#include "MessageBoxes.h"
#include "SettingsFile.h"

using namespace Qt::StringLiterals;

namespace morvik {

clsDatabase::clsDatabase() = default;

clsDatabase::~clsDatabase()
{
    // The command's statement goes before the connection it runs over.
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
    if (settings)
        con().setConnectionString(composeConnectionString(*settings));
}

void clsDatabase::connection()
{
    // Reading the settings file never fails; it may just give nothing.
    const auto settings = readSettingsFile();
    applySettings(settings ? &*settings : nullptr);
}

bool clsDatabase::conopen()
{
    try {
        return openOrReport();
    } catch (const DatabaseError&) {
        return false; // shown and released by openOrReport
    }
}

bool clsDatabase::openOrReport()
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
        box.detail = withoutSecret(error.message(), settings ? settings->password : QString());
        messageBoxes().show(box);
        conclose();
        throw;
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
    // A failure has been shown; the query then fails with the reason, and no second login is
    // tried on the released connection's empty string.
    openOrReport();
    Command& command = cmd();
    command.setActiveConnection(&con());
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
    m_con.reset(); // ends the command's statement with it
    m_cmd.reset();
}

void clsDatabase::rstRecordSetclose()
{
    m_rstRecordSet.reset();
}

} // namespace morvik
