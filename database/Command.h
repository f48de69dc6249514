#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

namespace morvik {

class Connection;

// The command types a Command knows; only SQL text is run.
enum class CommandType { Text = 1 };

// An SQL command. Given a connection string as its active connection, it runs over a
// connection of its own opened from that text, and keeps that connection open for the
// following executions while the text stays the same and the connection is not lost: after
// a failure that shows the connection gone, the next execution opens a fresh one.
class Command {
public:
    Command();
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    const QString& ActiveConnection() const { return m_activeConnection; }
    void setActiveConnection(const QString& connectionString);
    // An open connection of the same owner that the command may run over instead of opening
    // one of its own, when it was opened from exactly the active connection's text.
    void offerConnection(std::shared_ptr<Connection> connection);

    const QString& CommandText() const { return m_commandText; }
    void setCommandText(const QString& text);

    morvik::CommandType CommandType() const { return m_commandType; }
    void setCommandType(morvik::CommandType type);

    // Values bound to the text's positional placeholders, in order.
    const QVariantList& Parameters() const { return m_parameters; }
    void appendParameter(const QVariant& value);
    void clearParameters();

    // Runs the command; rows it gives back are discarded. Throws DatabaseError, also for a
    // text or a bound text value that holds a NUL character, which the driver would cut.
    void Execute();

    // Runs the command and hands over the active query, before its first row, to be read
    // forward once. It stays valid until the next execution. Throws DatabaseError.
    QSqlQuery& ExecuteForRows();

private:
    Connection& openConnection();
    void forgetConnection();
    QSqlQuery& run();
    [[noreturn]] void fail(const QSqlQuery& query);

    QString m_activeConnection;
    QString m_commandText;
    morvik::CommandType m_commandType = morvik::CommandType::Text;
    QVariantList m_parameters;

    std::shared_ptr<Connection> m_offered;
    std::shared_ptr<Connection> m_connection; // opened from m_connectionOpenedFrom
    QString m_connectionOpenedFrom;
    quint64 m_session = 0;            // m_connection's session that m_query belongs to
    std::optional<QSqlQuery> m_query; // declared after the connection: it goes first
    QString m_preparedText;           // the text m_query holds prepared, if any
};

} // namespace morvik
