#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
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

// Reads exactly `size` bytes into `data`; false at the end of the stream or on a failure.
using Receive = std::function<bool(char* data, qsizetype size)>;
// Writes all of `size` bytes; false when the peer went away.
using Send = std::function<bool(const char* data, qsizetype size)>;

// The next whole message from `receive`; nothing when the stream ends or breaks off.
std::optional<Message> readMessage(const Receive& receive);
// The same on a socket.
std::optional<Message> readMessage(int descriptor);
// Sends `payload` through `send` as a message of `type`, in packets of at most 4,096 bytes;
// false when the peer went away.
bool writeMessage(const Send& send, quint8 type, const QByteArray& payload);
// The same on a socket.
bool writeMessage(int descriptor, quint8 type, const QByteArray& payload);

// The values of PRELOGIN's ENCRYPTION option.
enum Encryption : quint8 {
    EncryptOff = 0x00,    // encrypted login only
    EncryptOn = 0x01,     // encrypted throughout
    EncryptNotSup = 0x02, // no encryption at all
    EncryptReq = 0x03,    // encrypted throughout, or no session
};

// The server's PRELOGIN answer: version 15.0 and `encryption`.
QByteArray preLoginReply(quint8 encryption = EncryptNotSup);
// The ENCRYPTION option of a client's PRELOGIN payload; nothing when it has none or its
// option table runs past the payload's end.
std::optional<quint8> preLoginEncryption(const QByteArray& payload);

// A text as the stream carries it: UTF-16LE, no terminator.
// Appends `value` as TDS carries numbers: little-endian, 16 or 32 bits.
void appendLittle16(QByteArray& out, quint16 value);
void appendLittle32(QByteArray& out, quint32 value);
QByteArray ucs2(const QString& text);
// A password as LOGIN7 carries it: UTF-16LE, each byte's nibbles swapped and XORed with 0xA5.
QByteArray obfuscatedPassword(const QString& password);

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
    // Whether the record came inside TLS (set by the server that read it).
    bool insideTls = false;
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
