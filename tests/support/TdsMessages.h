#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace morvik::test::tds {

// Message types of the tabular data stream that the test server meets.
enum MessageType : quint8 {
    SqlBatch = 0x01,
    RemoteProcedureCall = 0x03,
    TabularResult = 0x04,
    Attention = 0x06,
    Login7 = 0x10,
    PreLogin = 0x12,
};

// One client message: the payloads of its packets up to the one marked as the last.
struct Message {
    quint8 type = 0;
    QByteArray payload;
};

// The next whole message on `descriptor`; nothing when the stream ends or breaks off.
std::optional<Message> readMessage(int descriptor);
// Sends `payload` as a message of `type`, in packets of at most 4,096 bytes; false when the
// peer went away.
bool writeMessage(int descriptor, quint8 type, const QByteArray& payload);

// The server's PRELOGIN answer: version 15.0 and no encryption at all.
QByteArray preLoginReply();

// What a LOGIN7 record carries, the password decoded from its obfuscation.
struct LoginRecord {
    quint32 tdsVersion = 0;
    QString hostName;
    QString userName;
    QString password;
    QString appName;
    QString serverName;
    QString language;
    QString database;
};

// Reads the fixed part and the offset table of a LOGIN7 payload; nothing when an offset or
// a length points outside it.
std::optional<LoginRecord> parseLogin7(const QByteArray& payload);

// The SQL text of an SQL batch payload, after its headers; empty when they run past its end.
QString batchText(const QByteArray& payload);

// Token streams of the server's answers.
// ENVCHANGE (database; collation SQL_Latin1_General_CP1_CI_AS), LOGINACK for `tdsVersion`,
// DONE.
QByteArray loginAcknowledgement(const QString& database, quint32 tdsVersion);
// The ERROR token of `number` with `severity` (14: a refused login, 16: a failed statement)
// and `message`.
QByteArray errorToken(quint32 number, const QString& message, quint8 severity);
// That ERROR, then DONE with its error flag.
QByteArray errorAnswer(quint32 number, const QString& message, quint8 severity = 14);
// DONE alone: the statement ran and gave no result set.
QByteArray doneAnswer();
// DONE that acknowledges an attention (cancel).
QByteArray attentionAnswer();

} // namespace morvik::test::tds
