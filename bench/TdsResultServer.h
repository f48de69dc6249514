#pragma once

#include "LoopbackSocket.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace morvik::bench {

// The rows of the benchmark's results over TDS: item_id INT, item_name, supplier and
// location NVARCHAR(50), and unit_price FLOAT or, in the DATETIME variant, received DATETIME.
struct TdsRows {
    int rows = 0;
    bool dateTime = false;
    bool nameOnly = false; // item_name alone, for a list
};

// The statement text that the result server answers with `rows`.
QString tdsQuery(const TdsRows& rows);

// A stand-in for SQL Server on 127.0.0.1 that serves the benchmark's results at the speed of
// the socket: each result (tdsQuery) is encoded once, already cut into packets, and written
// whole to every client that asks for it. It accepts every login, answers the login's lookup
// of tbl_user for the user "test" with password "secret" (id 1), "SELECT 1", SET statements
// and anything else with an empty result. A client that sends a result's text as an SQL batch
// before any login gets that result's stream at once: the bare read of the stream. It serves
// each client on a thread of its own until it goes.
class TdsResultServer {
public:
    // Encodes `results` and listens. Throws std::runtime_error when it cannot.
    explicit TdsResultServer(const std::vector<TdsRows>& results);
    ~TdsResultServer();
    TdsResultServer(const TdsResultServer&) = delete;
    TdsResultServer& operator=(const TdsResultServer&) = delete;

    quint16 port() const { return m_socket.port(); }

private:
    void acceptClients();
    void serve(int client);
    // The packets of the answer to `text` by `call` (tds::Call) with `handle`; empty when the
    // server has no result of that text.
    QByteArray packetsFor(const QString& text, int call, qint32 handle);

    test::LoopbackSocket m_socket;
    int m_wakeUp[2] = {-1, -1};
    // The token stream of each result without its DONE: COLMETADATA and the rows.
    QHash<QString, std::pair<QByteArray, quint64>> m_bodies;
    std::mutex m_mutex;
    std::map<std::tuple<QString, int, qint32>, QByteArray> m_packets;
    std::vector<int> m_clients;
    std::vector<std::thread> m_sessions;
    std::thread m_acceptor;
};

} // namespace morvik::bench
