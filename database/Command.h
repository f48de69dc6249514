#pragma once

#include <QString>
#include <QVariantList>

#include <memory>
#include <mutex>

namespace morvik {

class Connection;
class Statement;

// The command types a Command knows; only SQL text is run.
enum class CommandType { Text = 1 };

// An SQL command. It runs over the connection it is given, which its owner keeps, and keeps
// only its prepared statement, tied to that connection's session: a text prepared once serves
// the following executions with other values, until the text changes or the connection is
// opened again. A failure that shows the connection gone (SQLSTATE class 08) marks it lost,
// so that its owner opens it again.
class Command {
public:
    Command();
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // The connection the command runs over; not owned, it must outlive the command's use.
    Connection* ActiveConnection() const { return m_connection; }
    void setActiveConnection(Connection* connection);

    const QString& CommandText() const { return m_commandText; }
    void setCommandText(const QString& text);

    morvik::CommandType CommandType() const { return m_commandType; }
    void setCommandType(morvik::CommandType type);

    // Values bound to the text's positional placeholders, in order.
    const QVariantList& Parameters() const { return m_parameters; }
    void appendParameter(const QVariant& value);
    void clearParameters();

    // Seconds an execution may run before the driver stops it; 0, the default, for no limit.
    int CommandTimeout() const { return m_commandTimeout; }
    void setCommandTimeout(int seconds);

    // Runs the command; rows it gives back are discarded. Throws DatabaseError, also without
    // an open connection and, before the driver sees them, for a text or a bound text value
    // that holds a NUL character or is too long to be handed over whole.
    void Execute();

    // Runs the command and hands over its statement with the rows unread, to be read once.
    // It stays valid until the next execution. Throws DatabaseError as Execute does.
    Statement& ExecuteForRows();

    // Asks the driver to stop the running execution or fetch of its rows (SQLCancel); may be
    // called from another thread while the owner's thread runs it. Never fails.
    void Cancel();

private:
    Statement& run();
    Statement& statement();

    Connection* m_connection = nullptr;
    QString m_commandText;
    morvik::CommandType m_commandType = morvik::CommandType::Text;
    QVariantList m_parameters;
    int m_commandTimeout = 0;

    mutable std::mutex m_statementMutex; // m_statement changing against Cancel()
    std::unique_ptr<Statement> m_statement;
    QString m_preparedText; // the text m_statement holds prepared, if any
};

} // namespace morvik
