/*
 * Runs a small TDS server on a socket for tests, with one thread that accepts clients and one more
 * per connection. A session goes through serve: PRELOGIN settles the encryption, LOGIN7 is
 * recorded and accepted or refused, and after that batches and procedure calls are answered from
 * the results, errors and users that the test registered. finish then closes the socket and
 * reports the session's number, and the acceptor joins that thread when the next client arrives.
 * The mutex guards what the test and the threads share, while prepared statements and login state
 * belong to one session.
 */
#include "TdsTestServer.h"

#include "TdsChannel.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace morvik::test {
namespace {

const QString sessionQuery = QStringLiteral("SELECT @@SPID");
// "SELECT ?" as FreeTDS sends it: the bound value back.
const QString echoQuery = QStringLiteral("SELECT @P1");
// A statement that runs until the client cancels it.
const QString waitFor = QStringLiteral("WAITFOR ");

} // namespace

TdsTestServer::TdsTestServer(Answer answer, const QString& address, quint16 port)
    : m_answer(answer)
    , m_socket(LoopbackSocket::Kind::Stream, address, port)
{
    if (::pipe2(m_wakeUp, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe: " + std::string(std::strerror(errno)));
    // Started last, because the thread waits on the socket and the pipe right away; if the pipe
    // cannot be made, no thread is left running.
    m_acceptor = std::thread([this] { acceptClients(); });
}

TdsTestServer::~TdsTestServer()
{
    ::close(m_wakeUp[1]); // ends the acceptor's wait
    // Comes first, so that no client or session can be added while the steps below go through
    // them.
    m_acceptor.join();
    {
        const std::lock_guard lock(m_mutex);
        // Shuts the socket down but leaves closing it to finish. As finish removes and closes the
        // descriptor under this same mutex, the numbers listed here still belong to open clients.
        for (const int client : m_clients)
            ::shutdown(client, SHUT_RDWR); // ends each session's read
    }
    // The mutex is free again at this point, as finish needs it before a thread can end. The map
    // also holds sessions that ended earlier but were not joined by the acceptor yet.
    for (auto& [number, session] : m_sessions)
        session.join(); // each closes its own socket
    ::close(m_wakeUp[0]);
}

QList<tds::LoginRecord> TdsTestServer::logins() const
{
    const std::lock_guard lock(m_mutex);
    return m_logins;
}

void TdsTestServer::setEncryption(quint8 answer, const ServerCredentials& credentials)
{
    const std::lock_guard lock(m_mutex);
    // Takes effect for a PRELOGIN handled from now on; a session that has already copied the
    // settings keeps them.
    m_encryption = answer;
    m_credentials = credentials;
}

QByteArray TdsTestServer::receivedBytes() const
{
    const std::lock_guard lock(m_mutex);
    QByteArray all;
    // Joined in the order in which the clients connected, not in the order in which the bytes of
    // parallel sessions arrived.
    for (const QByteArray& bytes : m_received)
        all += bytes;
    return all;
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

void TdsTestServer::addResult(const QString& text, const tds::Result& result)
{
    const std::lock_guard lock(m_mutex);
    // The text is the whole key: a statement finds its result only if it matches exactly, down to
    // spaces and case.
    m_results.insert(text, result);
}

void TdsTestServer::addError(const QString& text, quint32 number, const QString& message)
{
    const std::lock_guard lock(m_mutex);
    m_errors.insert(text, {number, message});
}

// An empty array means that no error is registered for the text; a real answer always holds its
// tokens, so callers can test for emptiness. Both kinds of statement ask here before they look for
// a result, so an error wins over a result with the same text.
QByteArray TdsTestServer::errorFor(const QString& text) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_errors.constFind(text);
    if (found == m_errors.constEnd())
        return {};
    constexpr quint8 statementError = 16;
    return tds::errorAnswer(found->first, found->second, statementError);
}

bool TdsTestServer::answers(const QString& text) const
{
    const std::lock_guard lock(m_mutex);
    return text.contains(u"tbl_user"_s) || text == sessionQuery || m_results.contains(text) ||
           m_errors.contains(text) || text == u"SELECT ?"_s || text.startsWith(u"SET "_s) ||
           text.startsWith(waitFor);
}

// Nothing as a return value differs from a registered result without rows, which still sends its
// columns. The session query needs no shared data and is answered before the lock.
std::optional<tds::Result> TdsTestServer::resultFor(const QString& text, int session) const
{
    if (text == sessionQuery)
        return tds::Result{{{u"spid"_s, tds::ResultColumn::Type::Integer}},
                           {{QString::number(session)}}};
    const std::lock_guard lock(m_mutex);
    const auto found = m_results.constFind(text);
    if (found == m_results.constEnd())
        return std::nullopt;
    return *found;
}

QByteArray TdsTestServer::answerCall(const QByteArray& payload, Session& session)
{
    auto statement = tds::parseBoundStatement(payload);
    if (!statement) // e.g. sp_unprepare
        return tds::procedureDoneAnswer();
    // The empty answer tells serve to send nothing and read on.
    if (statement->text.startsWith(waitFor))
        return {};
    if (const QByteArray error = errorFor(statement->text); !error.isEmpty())
        return error;
    qint32 handle = 0;
    if (statement->call == tds::Call::PrepareExec) {
        // Handles count up from 1 in each session. The size can serve as the counter because
        // entries are not removed here, not even for sp_unprepare; 0 stays free for calls without
        // a handle.
        handle = static_cast<qint32>(session.prepared.size()) + 1;
        session.prepared.insert(handle, statement->text);
    } else if (statement->call == tds::Call::Execute) {
        // An sp_execute names just its handle, so the text is fetched from the session before the
        // checks below compare it.
        statement->text = session.prepared.value(statement->handle);
    }
    if (statement->values.isEmpty()) {
        if (const auto result = resultFor(statement->text, session.number))
            return tds::resultAnswer(*result, statement->call, handle);
    }
    if (statement->text == echoQuery && statement->values.size() == 1) {
        const tds::Result echo{{{QString(), tds::ResultColumn::Type::LongText}},
                               {{statement->values.first()}}};
        return tds::resultAnswer(echo, statement->call, handle);
    }
    if (!statement->text.contains(u"tbl_user"_s))
        return tds::procedureDoneAnswer(statement->call, handle);
    // Locked only now, because errorFor and resultFor take the same mutex themselves. It stays
    // held while the answer is built from m_users.
    const std::lock_guard lock(m_mutex);
    m_lookups.append(*statement);
    return tds::userLookupAnswer(*statement, m_users, handle);
}

QString TdsTestServer::refusal(const QString& user)
{
    return u"Login failed for user '%1'."_s.arg(user);
}

void TdsTestServer::acceptClients()
{
    for (;;) {
        if (!waitUntilReadable(m_socket.descriptor(), m_wakeUp[0]))
            return;
        const int client = acceptClient(m_socket.descriptor());
        if (client < 0)
            continue;
        std::vector<std::thread> ended;
        {
            const std::lock_guard lock(m_mutex);
            // Takes the list and leaves it empty, so each ended session is extracted once. Its map
            // entry surely exists, since finish cannot report a number before the lock under which
            // the thread was stored is released.
            for (const int number : std::exchange(m_finished, {}))
                ended.push_back(std::move(m_sessions.extract(number).mapped()));
            m_clients.push_back(client);
            m_received.emplace_back();
            // Numbers start at 1 and grow together with m_received, so session n records its bytes
            // at index n - 1. The new thread may start at once, but whatever it does under the
            // mutex waits until this block ends.
            const int session = ++m_sessionCount;
            m_sessions.emplace(session, std::thread([this, client, session] {
                                   serve(client, session);
                                   finish(client, session);
                               }));
        }
        // These threads have already released the mutex in finish, their last step, so the joins
        // are short.
        for (std::thread& thread : ended)
            thread.join();
    }
}

void TdsTestServer::finish(int client, int number)
{
    const std::lock_guard lock(m_mutex);
    std::erase(m_clients, client);
    ::close(client);
    m_finished.push_back(number);
}

void TdsTestServer::serve(int client, int number)
{
    Session session;
    session.number = number;
    TdsChannel channel(client, [this, number](const QByteArray& bytes) {
        // The entry is looked up by index under the lock for each piece, as a new client may
        // extend the container in the meantime.
        const std::lock_guard lock(m_mutex);
        m_received[static_cast<size_t>(number - 1)] += bytes;
    });
    const auto receive = [&channel](char* data, qsizetype size) {
        return channel.receive(data, size);
    };
    const auto send = [&channel](const char* data, qsizetype size) {
        return channel.send(data, size);
    };
    bool loggedIn = false;
    bool loginOnlyEncrypted = false;
    // Each `return` in the loop ends the session, and finish closes the socket; `continue` reads
    // the next message without sending an answer.
    while (const auto message = tds::readMessage(receive)) {
        QByteArray answer;
        switch (message->type) {
        case tds::PreLogin: {
            if (loggedIn || channel.usesTls())
                return;
            quint8 encryption = tds::EncryptNotSup;
            ServerCredentials credentials;
            {
                // Copies the settings so that the mutex is not held during the network traffic
                // that follows.
                const std::lock_guard lock(m_mutex);
                encryption = m_encryption;
                credentials = m_credentials;
            }
            // The reply has to go out before TLS starts, since it tells the client what to do
            // next.
            if (!tds::writeMessage(send, tds::TabularResult, tds::preLoginReply(encryption)))
                return;
            // A client that sends no ENCRYPTION option is treated as one that cannot encrypt.
            const quint8 offered =
                tds::preLoginEncryption(message->payload).value_or(tds::EncryptNotSup);
            if (offered == tds::EncryptNotSup || encryption == tds::EncryptNotSup) {
                if (encryption == tds::EncryptReq)
                    return; // a server that requires encryption sends such a client away
                continue;
            }
            if (!channel.startTls(credentials))
                return;
            // With EncryptOff on the server's side, TLS covers the login alone, and the Login7
            // branch ends it; with the other values it stays for the whole session.
            loginOnlyEncrypted = encryption == tds::EncryptOff;
            continue;
        }
        case tds::Login7: {
            auto record = tds::parseLogin7(message->payload);
            if (!record)
                return;
            // Noted before endTls, while the channel is still in the state in which the record
            // arrived.
            record->insideTls = channel.usesTls();
            if (loginOnlyEncrypted)
                channel.endTls(); // the answer and all that follows are plain
            {
                const std::lock_guard lock(m_mutex);
                // Recorded before the decision, so refused logins show up in logins() as well.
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
            answer = answerCall(message->payload, session);
            if (answer.isEmpty())
                continue; // a statement that waits for the attention
            break;
        case tds::SqlBatch: {
            if (!loggedIn)
                return;
            const QString text = tds::batchText(message->payload);
            if (text.startsWith(waitFor))
                continue; // until the attention
            answer = errorFor(text);
            if (!answer.isEmpty())
                break;
            const auto result = resultFor(text, session.number);
            // A batch with no registered result counts as a statement that ran and gave none, for
            // example a SET.
            answer = result ? tds::resultAnswer(*result, tds::Call::Batch) : tds::doneAnswer();
            break;
        }
        case tds::Attention:
            // Nothing has to be stopped here: a WAITFOR was merely left without an answer while
            // the loop went on reading, and this reply completes it.
            answer = tds::attentionAnswer();
            break;
        default:
            if (!loggedIn)
                return;
            answer = tds::doneAnswer();
            break;
        }
        if (!tds::writeMessage(send, tds::TabularResult, answer))
            return;
    }
}

} // namespace morvik::test
