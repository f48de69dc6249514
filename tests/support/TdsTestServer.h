#pragma once

#include "LoopbackSocket.h"
#include "TdsMessages.h"
#include "TdsResults.h"
#include "TdsUserLookup.h"
#include "TestCertificates.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace morvik::test {

// A stand-in for Microsoft SQL Server on a loopback address, enough for a login through
// FreeTDS: it answers PRELOGIN with the encryption it is set to (none at all unless
// setEncryption says otherwise), runs the TLS handshake inside PRELOGIN packets when it
// answers with any, records every LOGIN7 it reads and every byte it receives, and then
// accepts the login (for the database the client asked for) or refuses it with error 18456
// as SQL Server does. In an accepted session a lookup of tbl_user with bound values (as
// FreeTDS sends one: sp_prepexec or sp_executesql) gives the rows of the server's users that
// match the first two values; "SELECT @@SPID" gives the session's number (1 for the first
// client, 2 for the next, ...), "SELECT ?" its bound value as a text, and a text given to
// addResult, as a batch or a call without
// values, gives that result; a WAITFOR statement gets no answer until the client's attention
// (cancel). Every other batch or call gets an empty result, until the client leaves. It serves each
// client on a thread of its own, from construction until it goes.
class TdsTestServer {
public:
    enum class Answer { Accept, Refuse };

    // Listens on `address` ("127.0.0.1" or "::1") at `port` (0: a free one). Throws
    // std::runtime_error when it cannot.
    explicit TdsTestServer(Answer answer, const QString& address = QStringLiteral("127.0.0.1"),
                           quint16 port = 0);
    // Ends every session and stops listening.
    ~TdsTestServer();
    TdsTestServer(const TdsTestServer&) = delete;
    TdsTestServer& operator=(const TdsTestServer&) = delete;

    quint16 port() const { return m_socket.port(); }
    // What PRELOGIN answers from now on (tds::EncryptOff, EncryptOn, EncryptNotSup or
    // EncryptReq), and the certificate the TLS handshake presents. With EncryptOff only the
    // LOGIN7 comes inside TLS, then both sides go back to plain traffic; with EncryptOn or
    // EncryptReq the whole session is inside TLS; a client that offers no encryption to
    // EncryptReq is sent away after the answer.
    void setEncryption(quint8 answer, const ServerCredentials& credentials = {});
    // Every byte received from every client, as it crossed the wire, in the clients' order.
    QByteArray receivedBytes() const;
    // Every LOGIN7 read so far, in order.
    QList<tds::LoginRecord> logins() const;
    // Adds a row to tbl_user.
    void addUser(const tds::UserRow& user);
    // Every lookup of tbl_user so far, in order.
    QList<tds::BoundStatement> lookups() const;
    // Answers the statement `text` with `result` from now on.
    void addResult(const QString& text, const tds::Result& result);
    // Answers the statement `text` with error `number` (severity 16) and `message` from now on,
    // as SQL Server refuses a statement it cannot compile.
    void addError(const QString& text, quint32 number, const QString& message);
    // True when the server answers `text` as SQL Server would: a lookup of tbl_user, "SELECT
    // @@SPID", "SELECT ?", a text given to addResult or addError, a SET statement (which gives no
    // result) or a WAITFOR statement (which waits until cancelled).
    bool answers(const QString& text) const;

    // The message of a refused login, as SQL Server words it.
    static QString refusal(const QString& user);

private:
    void acceptClients();
    // What one client's session has: its number and the texts it prepared, by handle.
    struct Session {
        int number = 0;
        QHash<qint32, QString> prepared;
    };
    void serve(int client, int number);
    // After serve(): closes the client's socket, and marks the session for the acceptor to
    // join, so a server that sees many logins holds only the sockets of the sessions it serves.
    void finish(int client, int number);
    // Empty for a call that is not answered before the client's attention.
    QByteArray answerCall(const QByteArray& payload, Session& session);
    // The result for `text` in `session`, if it has one of its own.
    std::optional<tds::Result> resultFor(const QString& text, int session) const;

    Answer m_answer;
    quint8 m_encryption = tds::EncryptNotSup;
    ServerCredentials m_credentials;
    std::vector<QByteArray> m_received; // per client, in order
    LoopbackSocket m_socket;
    int m_wakeUp[2] = {-1, -1};
    mutable std::mutex m_mutex;
    QList<tds::LoginRecord> m_logins;
    QList<tds::UserRow> m_users;
    QList<tds::BoundStatement> m_lookups;
    QHash<QString, tds::Result> m_results;
    QHash<QString, QPair<quint32, QString>> m_errors;
    // The error answer for `text`, if it has one.
    QByteArray errorFor(const QString& text) const;
    std::vector<int> m_clients;            // the sockets of the sessions being served
    std::map<int, std::thread> m_sessions; // by session number
    std::vector<int> m_finished;           // sessions whose thread is at its end
    int m_sessionCount = 0;
    std::thread m_acceptor;
};

} // namespace morvik::test
