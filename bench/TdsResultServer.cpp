/*
 * Serves ready-made query results over TDS, so that the server's own work hardly shows in a
 * measurement. The constructor encodes each result into a token stream, cuts the batch answers
 * into packets and only then starts the accepting thread, which gives each client a thread of its
 * own. A session looks up the statement text and writes the stored packets as they are; other
 * requests get small answers built on the spot. The result bodies stay unchanged once the threads
 * run, while the packet cache and the client and session lists are shared under one mutex. The
 * destructor stops accepting first, then the sessions, and closes the descriptors last.
 */
#include "TdsResultServer.h"

#include "TdsMessages.h"
#include "TdsResults.h"
#include "TdsUserLookup.h"

#include <QDate>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace morvik::bench {
namespace {

namespace tds = test::tds;
using Type = tds::ResultColumn::Type;

// The packet size includes the header, so a full packet carries 4088 bytes of payload.
constexpr qsizetype packetSize = 4096;
constexpr qsizetype headerSize = 8;
// The length of the token that ending() writes for a batch: one byte of type, two of status, two
// of command and eight of row count.
constexpr qsizetype doneSize = 13;
const QString selectOne = u"SELECT 1"_s;

// Writes a text value as its length in bytes, not characters, and then its UTF-16 units. "Item
// 0000001" has 12 characters, so the length is 24 and the value takes 26 bytes in all.
void appendText(QByteArray& out, const QString& text)
{
    tds::appendLittle16(out, static_cast<quint16>(text.size() * 2));
    out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// The order and types here must match the values that encode writes for each row, since a client
// reads the row bytes by this description.
QList<tds::ResultColumn> columnsOf(const TdsRows& rows)
{
    if (rows.nameOnly)
        return {{u"item_name"_s, Type::Text}};
    return {{u"item_id"_s, Type::Integer},
            {u"item_name"_s, Type::Text},
            {u"supplier"_s, Type::Text},
            {u"location"_s, Type::Text},
            rows.dateTime ? tds::ResultColumn{u"received"_s, Type::DateTime}
                          : tds::ResultColumn{u"unit_price"_s, Type::Float}};
}

// COLMETADATA and the ROW tokens of `rows`.
QByteArray encode(const TdsRows& rows)
{
    // Encodes a result without rows and cuts off its closing DONE. What remains is the column
    // description, to which the rows are added; the ending depends on the call and comes later, in
    // packetsFor.
    QByteArray out = tds::resultAnswer({columnsOf(rows), {}}, tds::Call::Batch);
    out.chop(doneSize);
    // Estimates a little above the real row size, so that the buffer need not grow on the way: a
    // name-only row takes 27 bytes and a full one at most 103.
    out.reserve(out.size() + qsizetype{rows.rows} * (rows.nameOnly ? 30 : 110));
    const QDate epoch(1900, 1, 1);
    // DATETIME counts its days from 1 January 1900, which makes 1 January 2020 day 43829.
    const qint64 firstDay = epoch.daysTo(QDate(2020, 1, 1));
    for (int i = 1; i <= rows.rows; ++i) {
        out.append('\xD1'); // ROW
        // Padding to seven digits gives each name the same length up to row 9,999,999 and makes
        // the names sort in the order of the ids.
        const QString name = u"Item "_s + QString::number(i).rightJustified(7, u'0');
        if (rows.nameOnly) {
            appendText(out, name);
            continue;
        }
        // Each integer value is preceded by its length in bytes.
        out.append('\x04');
        tds::appendLittle32(out, static_cast<quint32>(i));
        appendText(out, name);
        appendText(out, u"Supplier "_s + QString::number(i % 500));
        appendText(out,
                   u"Aisle "_s + QString::number(i % 40) + u", shelf "_s + QString::number(i % 7));
        // A FLOAT and a DATETIME both take eight bytes, so one length serves either column.
        out.append('\x08');
        if (rows.dateTime) {
            // The day comes first, then the time in units of 1/300 second. Row 1 gets day 43830
            // and 7 * 300 = 2100 units, which is 2 January 2020, 00:00:07.
            tds::appendLittle32(out, static_cast<quint32>(firstDay + i % 1500));
            tds::appendLittle32(out, static_cast<quint32>((i * 7) % 86'400) * 300);
        } else {
            // Prices run from 0.50 to 100.49 and repeat every 10,000 rows: row 1 costs 0.51 and
            // row 10,000 costs 0.50.
            const double price = (i % 10'000) / 100.0 + 0.5;
            quint64 bits = 0;
            // Copies the bit pattern of the double, which then goes out with its low half first.
            std::memcpy(&bits, &price, sizeof bits);
            tds::appendLittle32(out, static_cast<quint32>(bits));
            tds::appendLittle32(out, static_cast<quint32>(bits >> 32));
        }
    }
    return out;
}

// DONE, or for a procedure DONEINPROC with its status and end, after `rows` rows.
QByteArray ending(tds::Call call, qint32 handle, quint64 rows)
{
    QByteArray out;
    const bool batch = call == tds::Call::Batch;
    out.append(batch ? '\xFD' : '\xFF');
    tds::appendLittle16(out,
                        batch ? 0x0010 : 0x0011); // the count, and for a procedure more to come
    tds::appendLittle16(out, 0x00C1);             // SELECT
    // The row count has 64 bits and is written as two halves, the low one first.
    tds::appendLittle32(out, static_cast<quint32>(rows));
    tds::appendLittle32(out, static_cast<quint32>(rows >> 32));
    if (!batch)
        out.append(tds::procedureDoneAnswer(call, handle));
    return out;
}

// `payload` as a tabular result in packets of packetSize bytes.
QByteArray packets(const QByteArray& payload)
{
    QByteArray out;
    // Leaves room for one header per packet. A payload of 10,000 bytes needs 10,000 / 4088 + 1 = 3
    // packets, so 10,024 bytes.
    out.reserve(payload.size() + (payload.size() / (packetSize - headerSize) + 1) * headerSize);
    qsizetype at = 0;
    // Wraps to 0 after 255, as the packet number has only one byte in the header.
    quint8 number = 1;
    // The test comes at the end so that even an empty payload gives one packet, marked as the
    // last.
    do {
        const qsizetype chunk = std::min(payload.size() - at, packetSize - headerSize);
        const bool last = at + chunk == payload.size();
        // The length includes the header and is at most 4096, so it fits the 16 bits that are
        // written high byte first below.
        const auto length = static_cast<quint16>(headerSize + chunk);
        out.append(static_cast<char>(tds::TabularResult));
        out.append(last ? '\x01' : '\0');
        out.append(static_cast<char>(length >> 8));
        out.append(static_cast<char>(length & 0xFF));
        out.append(QByteArray(2, '\0'));
        out.append(static_cast<char>(number++));
        out.append('\0');
        out.append(payload.constData() + at, chunk);
        at += chunk;
    } while (at < payload.size());
    return out;
}

// For answers that already carry their packet headers. Sending them through writeMessage would
// wrap them in headers again.
bool sendPackets(int client, const QByteArray& answer)
{
    return test::sendAll(client, answer.constData(), answer.size());
}

} // namespace

// The text is also the key under which the server stores the result, so a change of a single space
// has to reach both the clients and the server, as it does when both call this function.
QString tdsQuery(const TdsRows& rows)
{
    if (rows.nameOnly)
        return u"SELECT TOP (%1) item_name FROM bench_rows ORDER BY item_id"_s.arg(rows.rows);
    return u"SELECT TOP (%1) item_id, item_name, supplier, location, %2 FROM bench_rows "
           "ORDER BY item_id"_s.arg(rows.rows)
               .arg(rows.dateTime ? u"received"_s : u"unit_price"_s);
}

TdsResultServer::TdsResultServer(const std::vector<TdsRows>& results)
    : m_socket(test::LoopbackSocket::Kind::Stream, u"127.0.0.1"_s, 0)
{
    // All bodies are stored before a thread exists, which is why packetsFor can read m_bodies
    // without the lock.
    for (const TdsRows& rows : results)
        m_bodies.insert(tdsQuery(rows), {encode(rows), static_cast<quint64>(rows.rows)});
    // The answer to "SELECT 1": one unnamed integer column with one row, stored without its DONE
    // like the other results.
    QByteArray one =
        tds::resultAnswer({{{QString(), Type::Integer}}, {{u"1"_s}}}, tds::Call::Batch);
    one.chop(doneSize);
    m_bodies.insert(selectOne, {one, 1});
    // The batches are cut into packets now; the answers to calls at their first use.
    for (auto body = m_bodies.cbegin(); body != m_bodies.cend(); ++body)
        packetsFor(body.key(), static_cast<int>(tds::Call::Batch), 0);
    if (::pipe2(m_wakeUp, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe: " + std::string(std::strerror(errno)));
    // Starts last, because the thread uses the socket, the pipe and the stored results from its
    // first moment.
    m_acceptor = std::thread([this] { acceptClients(); });
}

// Closing the pipe's write end wakes the acceptor from its wait.
TdsResultServer::~TdsResultServer()
{
    ::close(m_wakeUp[1]);
    // Once the acceptor is joined, no client or session can be added, so the loops after the
    // locked block may walk both lists without the lock.
    m_acceptor.join();
    {
        // The shutdown ends reads and writes in which a session is blocked. The lock must be gone
        // before the joins, since a session may still be waiting for it in packetsFor. The
        // descriptors stay open until the sessions have ended, so their numbers cannot be reused
        // under a running session.
        const std::lock_guard lock(m_mutex);
        for (const int client : m_clients)
            ::shutdown(client, SHUT_RDWR);
    }
    for (std::thread& session : m_sessions)
        session.join();
    for (const int client : m_clients)
        ::close(client);
    ::close(m_wakeUp[0]);
}

// Looks for finished packets and builds them at the first request. An empty array means that the
// text is unknown, which serve takes as its cue to answer in another way.
QByteArray TdsResultServer::packetsFor(const QString& text, int call, qint32 handle)
{
    const auto body = m_bodies.constFind(text);
    if (body == m_bodies.constEnd())
        return {};
    // Held while packets are built too, so two sessions that ask for the same new answer do not
    // both build it. Other sessions wait meanwhile.
    const std::lock_guard lock(m_mutex);
    // The call and the handle belong to the key because the ending after the rows depends on them:
    // the same text run as a batch and through a procedure gives different bytes.
    const auto key = std::make_tuple(text, call, handle);
    auto found = m_packets.find(key);
    if (found == m_packets.end()) {
        const QByteArray payload =
            body->first + ending(static_cast<tds::Call>(call), handle, body->second);
        found = m_packets.emplace(key, packets(payload)).first;
    }
    return found->second; // shared, not copied
}

void TdsResultServer::acceptClients()
{
    for (;;) {
        if (!test::waitUntilReadable(m_socket.descriptor(), m_wakeUp[0]))
            return;
        const int client = test::acceptClient(m_socket.descriptor());
        // A failed accept costs only that client; the loop goes back to waiting.
        if (client < 0)
            continue;
        // Registers the client and its thread in one step. A session that starts at once waits for
        // this lock in packetsFor until both are listed.
        const std::lock_guard lock(m_mutex);
        m_clients.push_back(client);
        m_sessions.emplace_back([this, client] { serve(client); });
    }
}

// Answers one client's messages in turn until no further message can be read, a send fails, or the
// client asks for something that needs a login it has not made. Prepared statements are kept for
// each connection, so handles mean nothing to other clients.
void TdsResultServer::serve(int client)
{
    const QList<tds::UserRow> users{{1, u"test"_s, u"secret"_s}};
    QHash<qint32, QString> prepared;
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
            answer = tds::loginAcknowledgement(record->database, record->tdsVersion);
            loggedIn = true;
            break;
        }
        case tds::SqlBatch: {
            // The lookup comes before the login test, and this order is what lets bareTdsRead get
            // its stream without logging in.
            const QByteArray stream =
                packetsFor(tds::batchText(message->payload), static_cast<int>(tds::Call::Batch), 0);
            if (!stream.isEmpty()) {
                if (!sendPackets(client, stream))
                    return;
                // The stored packets were the whole answer, so this skips the writeMessage at the
                // end of the loop.
                continue;
            }
            if (!loggedIn)
                return;
            // A batch with an unknown text, such as a SET statement, is reported as done without
            // rows.
            answer = tds::doneAnswer();
            break;
        }
        case tds::RemoteProcedureCall: {
            if (!loggedIn)
                return;
            auto statement = tds::parseBoundStatement(message->payload);
            if (!statement) {
                answer = tds::procedureDoneAnswer();
                break;
            }
            qint32 handle = 0;
            if (statement->call == tds::Call::PrepareExec) {
                // Handles count up from 1 on each connection. Nothing is taken out of the hash, so
                // no handle is given twice.
                handle = static_cast<qint32>(prepared.size()) + 1;
                prepared.insert(handle, statement->text);
            } else if (statement->call == tds::Call::Execute) {
                // An execute call brings only the handle, so the text is fetched from the earlier
                // prepare and then handled like any other.
                statement->text = prepared.value(statement->handle);
            }
            // This answer is built for each request and not cached, as it is made from the
            // statement itself as well as the user list.
            if (statement->text.contains(u"tbl_user"_s)) {
                answer = tds::userLookupAnswer(*statement, users, handle);
                break;
            }
            // A getID-style call that repeats the same text, call and handle gets the same stored
            // bytes each time.
            const QByteArray stream =
                packetsFor(statement->text, static_cast<int>(statement->call), handle);
            if (!stream.isEmpty()) {
                if (!sendPackets(client, stream))
                    return;
                continue;
            }
            // Still passes on the call and the new handle, so that a client preparing an unknown
            // statement gets a handle to execute later.
            answer = tds::procedureDoneAnswer(statement->call, handle);
            break;
        }
        case tds::Attention:
            answer = tds::attentionAnswer();
            break;
        default:
            if (!loggedIn)
                return;
            answer = tds::doneAnswer();
            break;
        }
        // Small answers come here as bare payloads and get their packet headers from writeMessage.
        if (!tds::writeMessage(client, tds::TabularResult, answer))
            return;
    }
}

} // namespace morvik::bench
