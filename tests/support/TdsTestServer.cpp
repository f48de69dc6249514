#include "TdsTestServer.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace morvik::test {

TdsTestServer::TdsTestServer(Answer answer, const QString& address, quint16 port)
    : m_answer(answer)
    , m_socket(LoopbackSocket::Kind::Stream, address, port)
{
    if (::pipe2(m_wakeUp, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe: " + std::string(std::strerror(errno)));
    m_acceptor = std::thread([this] { acceptClients(); });
}

TdsTestServer::~TdsTestServer()
{
    ::close(m_wakeUp[1]); // ends the acceptor's wait
    m_acceptor.join();
    {
        const std::lock_guard lock(m_mutex);
        for (const int client : m_clients)
            ::shutdown(client, SHUT_RDWR); // ends each session's read
    }
    for (std::thread& session : m_sessions)
        session.join();
    for (const int client : m_clients)
        ::close(client);
    ::close(m_wakeUp[0]);
}

QList<tds::LoginRecord> TdsTestServer::logins() const
{
    const std::lock_guard lock(m_mutex);
    return m_logins;
}

void TdsTestServer::addUser(const tds::UserRow& user)
{
    const std::lock_guard lock(m_mutex);
    m_users.append(user);
}

QList<tds::BoundStatement> TdsTestServer::lookups() const
{
    const std::lock_guard lock(m_mutex);
    return m_lookups;
}

QByteArray TdsTestServer::answerCall(const QByteArray& payload)
{
    const auto statement = tds::parseBoundStatement(payload);
    if (!statement || !statement->text.contains(u"tbl_user"_s))
        return tds::doneAnswer();
    const std::lock_guard lock(m_mutex);
    m_lookups.append(*statement);
    return tds::userLookupAnswer(*statement, m_users);
}

QString TdsTestServer::refusal(const QString& user)
{
    return u"Login failed for user '%1'."_s.arg(user);
}

void TdsTestServer::acceptClients()
{
    for (;;) {
        pollfd waits[2] = {{m_socket.descriptor(), POLLIN, 0}, {m_wakeUp[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (waits[1].revents != 0)
            return;
        const int client = ::accept4(m_socket.descriptor(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const std::lock_guard lock(m_mutex);
        m_clients.push_back(client);
        m_sessions.emplace_back([this, client] { serve(client); });
    }
}

void TdsTestServer::serve(int client)
{
    bool loggedIn = false;
    while (const auto message = tds::readMessage(client)) {
        QByteArray answer;
        switch (message->type) {
        case tds::PreLogin:
            answer = tds::preLoginReply();
            break;
        case tds::Login7: {
            const auto record = tds::parseLogin7(message->payload);
            if (!record)
                return;
            {
                const std::lock_guard lock(m_mutex);
                m_logins.append(*record);
            }
            if (m_answer == Answer::Refuse) {
                answer = tds::errorAnswer(18456, refusal(record->userName));
            } else {
                answer = tds::loginAcknowledgement(record->database, record->tdsVersion);
                loggedIn = true;
            }
            break;
        }
        case tds::RemoteProcedureCall:
            if (!loggedIn)
                return;
            answer = answerCall(message->payload);
            break;
        case tds::Attention:
            answer = tds::attentionAnswer();
            break;
        default:
            if (!loggedIn)
                return;
            answer = tds::doneAnswer();
            break;
        }
        if (!tds::writeMessage(client, tds::TabularResult, answer))
            return;
    }
}

} // namespace morvik::test
