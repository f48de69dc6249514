#pragma once

#include "LoopbackSocket.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <thread>

namespace morvik::test {

// The SQL Server Browser for one named instance, on UDP port 1434 of a loopback address: it
// answers a client's question for that instance's name (CLNT_UCAST_INST) with the instance's
// TCP port (SVR_RESP), as SQL Server does for the "host\instance" form. Other questions get
// no answer. It answers on a thread of its own, from construction until it goes.
class SqlBrowserResponder {
public:
    static constexpr quint16 browserPort = 1434;

    // Throws std::runtime_error when the port cannot be bound (it is a fixed one: run in a
    // network namespace of the test's own).
    SqlBrowserResponder(const QString& address, const QString& instance, quint16 tcpPort);
    ~SqlBrowserResponder();
    SqlBrowserResponder(const SqlBrowserResponder&) = delete;
    SqlBrowserResponder& operator=(const SqlBrowserResponder&) = delete;

    // The instance names asked for so far, in order.
    QStringList questions() const;

private:
    void answer();

    QString m_instance;
    quint16 m_tcpPort;
    LoopbackSocket m_socket;
    int m_wakeUp[2] = {-1, -1};
    mutable std::mutex m_mutex;
    QStringList m_questions;
    std::thread m_thread;
};

} // namespace morvik::test
