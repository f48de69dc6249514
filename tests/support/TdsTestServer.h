#pragma once

#include "LoopbackSocket.h"
#include "TdsMessages.h"
#include "TdsUserLookup.h"

#include <QList>
#include <QString>

#include <mutex>
#include <thread>
#include <vector>

namespace morvik::test {

// A stand-in for Microsoft SQL Server on a loopback address, enough for a login through
// FreeTDS: it answers PRELOGIN without encryption, records every LOGIN7 it reads and then
// accepts the login (for the database the client asked for) or refuses it with error 18456
// as SQL Server does. In an accepted session a lookup of tbl_user with bound values (as
// FreeTDS sends one: sp_prepexec or sp_executesql) gives the rows of the server's users that
// match the first two values; every other batch or call gets an empty result, until the
// client leaves. It serves each client on a thread of its own, from
// construction until it goes.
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
    // Every LOGIN7 read so far, in order.
    QList<tds::LoginRecord> logins() const;
    // Adds a row to tbl_user.
    void addUser(const tds::UserRow& user);
    // Every lookup of tbl_user so far, in order.
    QList<tds::BoundStatement> lookups() const;

    // The message of a refused login, as SQL Server words it.
    static QString refusal(const QString& user);

private:
    void acceptClients();
    void serve(int client);
    QByteArray answerCall(const QByteArray& payload);

    Answer m_answer;
    LoopbackSocket m_socket;
    int m_wakeUp[2] = {-1, -1};
    mutable std::mutex m_mutex;
    QList<tds::LoginRecord> m_logins;
    QList<tds::UserRow> m_users;
    QList<tds::BoundStatement> m_lookups;
    std::vector<int> m_clients;
    std::vector<std::thread> m_sessions;
    std::thread m_acceptor;
};

} // namespace morvik::test
