/*
 * Answers instance-name questions on a UDP socket from a background thread. The constructor binds
 * the socket, opens a pipe and starts answer(), which waits on both and handles one datagram at a
 * time. Closing the pipe's write end is the signal to stop. The mutex guards the list of names
 * that answer() fills and questions() copies.
 */
#include "SqlBrowserResponder.h"

#include <QByteArray>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace morvik::test {
namespace {

constexpr char unicastInstanceQuestion = 0x04;
constexpr char serverResponse = 0x05;

} // namespace

SqlBrowserResponder::SqlBrowserResponder(const QString& address, const QString& instance,
                                         quint16 tcpPort)
    : m_instance(instance)
    , m_tcpPort(tcpPort)
    , m_socket(LoopbackSocket::Kind::Datagram, address, browserPort)
{
    // Close-on-exec keeps programs started meanwhile from holding the write end; a copy held there
    // would stop the close in the destructor from waking the thread.
    if (::pipe2(m_wakeUp, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe: " + std::string(std::strerror(errno)));
    m_thread = std::thread([this] { answer(); });
}

SqlBrowserResponder::~SqlBrowserResponder()
{
    ::close(m_wakeUp[1]);
    // The thread may still be waiting on the read end, so that one is closed only after the join.
    m_thread.join();
    ::close(m_wakeUp[0]);
}

QStringList SqlBrowserResponder::questions() const
{
    const std::lock_guard lock(m_mutex);
    return m_questions;
}

void SqlBrowserResponder::answer()
{
    for (;;) {
        if (!waitUntilReadable(m_socket.descriptor(), m_wakeUp[0]))
            return;
        std::array<char, 1024> question{};
        sockaddr_storage client{};
        socklen_t clientLength = sizeof client;
        const ssize_t received = ::recvfrom(m_socket.descriptor(), question.data(), question.size(),
                                            0, reinterpret_cast<sockaddr*>(&client), &clientLength);
        // Below 1 covers both a receive error (-1) and an empty datagram (0), which has no first
        // byte to compare.
        if (received < 1 || question[0] != unicastInstanceQuestion)
            continue;
        // The name follows in the client's code page, up to a NUL or the datagram's end.
        const QByteArray asked(question.data() + 1, received - 1);
        const QString name = QString::fromLatin1(asked.left(asked.indexOf('\0')));
        {
            // Recorded before the comparison, so names that get no answer are listed too.
            const std::lock_guard lock(m_mutex);
            m_questions.append(name);
        }
        if (name.compare(m_instance, Qt::CaseInsensitive) != 0)
            continue;
        const QByteArray data = u"ServerName;MORVIKTEST;InstanceName;%1;IsClustered;No;"
                                "Version;15.0.2000.5;tcp;%2;;"_s.arg(m_instance)
                                    .arg(m_tcpPort)
                                    .toLatin1();
        QByteArray response;
        response.append(serverResponse);
        // The length goes low byte first: a 10-character instance and a 5-digit port make 92 bytes
        // of data, sent as 0x5C 0x00.
        response.append(static_cast<char>(data.size() & 0xFF));
        response.append(static_cast<char>(data.size() >> 8));
        response.append(data);
        ::sendto(m_socket.descriptor(), response.constData(), static_cast<size_t>(response.size()),
                 0, reinterpret_cast<sockaddr*>(&client), clientLength);
    }
}

} // namespace morvik::test
